/*
 * Drives the clients page like a user and checks what it sends and shows, against a fake backend
 * that scripts the answers and records the requests. A test registers its answers first, opens the
 * page, acts on it, then waits for a state instead of a fixed time before it compares queries,
 * texts and counts. Recorded requests are cleared before an action so that the count afterwards
 * belongs to that action. Where order matters, answers are held and released by hand. The letter
 * index and the import's figures are checked as plain functions, without a page.
 */
#include "clients/clients_page.h"
#include "clients/clients_page_route.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/page_registry.h"
#include "core/ui/snack_bar.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/paged_list.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/fake_plugins.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// A page answer of clients named by names, ids from firstId.
QByteArray clientsPage(const QStringList& names, int firstId, int page = 1, int lastPage = 1, int total = -1)
{
    // Ids run on from firstId, so two answers overlap when their ranges do: three names from 1 and
    // three from 3 share id 3. A negative total means the number of names given here.
    Json data = Json::array();
    for (int i = 0; i < names.size(); ++i)
        data.push_back(Json{{"id", firstId + i}, {"display_name", names.at(i).toStdString()}});
    Json body{{"data", data}, {"meta", {{"current_page", page}, {"last_page", lastPage}, {"total", total < 0 ? int(names.size()) : total}}}};
    return QByteArray::fromStdString(body.dump());
}

QStringList numbered(const QString& prefix, int count)
{
    QStringList names;
    // The number is padded to three digits: "Alpha 000", "Alpha 001" and so on, so alphabetical
    // order and numeric order agree up to 999.
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1 %2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    return names;
}

// The page is declared last among the members and reset first in TearDown, so it is gone before
// the backend, the session and the plugins it works with.
class ClientsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These answers are defaults that a test may replace by registering the same path again
        // before it opens the page. The main list has none, so each test using this fixture gives
        // its own. The empty settings leave the store customers off.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nDEVIS_API_BASE_URL=%1/g\n").arg(backend.baseUrl()));
        backend.on("GET", "/g/company/features", 200, R"({"data":{"resellers":true}})");
        backend.on("GET", "/c/settings", 200, R"({"data":{}})");
        backend.on("GET", "/c/clients/review", 200, clientsPage({QStringLiteral("Revue")}, 900));
    }
    void TearDown() override
    {
        page.reset();
        PageRegistry::unregisterPage(QStringLiteral("ClientCreatePage"));
        AppConfig::unload();
    }

    ClientsPage& open(int width = 1100)
    {
        // Calling this again in one test replaces the page: the new one is built before the old
        // one is destroyed. The wait ends on a failed load too, which the error tests rely on. It
        // uses EXPECT because ASSERT cannot be used in a function that returns a value.
        page = std::make_unique<ClientsPage>();
        page->resize(width, 800);
        page->show();
        EXPECT_TRUE(kit::waitUntil([&] { return !page->isLoading(); }));
        kit::settle();
        return *page;
    }
    // The main list's requests ("/c/clients" with main_list), in order.
    QList<RecordedRequest> listRequests() const
    {
        QList<RecordedRequest> kept;
        for (const RecordedRequest& request : backend.requests("GET", "/c/clients"))
            if (request.queryValue(QStringLiteral("main_list")) == u"1")
                kept << request;
        return kept;
    }
    QString snackText() const
    {
        // No snack bar and a bar without text both give an empty string, so a comparison with a
        // message simply fails until the bar is there.
        auto* bar = page->window()->findChild<TiskrelSnackBar*>();
        return bar ? bar->text() : QString();
    }
    // Gives null when no such button is found, which the tests read as "not shown".
    QPushButton* button(const QString& key) const { return kit::byKey<QPushButton>(page.get(), key, true); }

    FakeBackend backend;
    TestSession session;
    FakePlugins plugins;
    std::unique_ptr<ClientsPage> page;
};

} // namespace

TEST_F(ClientsPageTest, EachFilterSendsItsQuery)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    open();
    ASSERT_EQ(listRequests().size(), 1);
    // The whole query is compared, so the order of the parameters is part of what is checked, as
    // is the active status a fresh page starts with.
    EXPECT_EQ(listRequests().last().query, "main_list=1&status=active&page=1&per_page=100");

    struct Step {
        const char* key;
        const char* path;
        const char* query;
    };
    // The steps build on each other and must keep their order. "All" drops the status parameter
    // altogether. The second press on the review button leaves the review and returns to the list
    // with the archived status chosen two steps earlier.
    const Step steps[] = {
        {"clients-status-all", "/c/clients", "main_list=1&page=1&per_page=100"},
        {"clients-status-archived", "/c/clients", "main_list=1&status=archived&page=1&per_page=100"},
        {"clients-review", "/c/clients/review", ""},
        {"clients-review", "/c/clients", "main_list=1&status=archived&page=1&per_page=100"},
    };
    // The list's own requests: the resellers' detection may still ask "/c/clients" too.
    const auto sent = [&](const Step& step) {
        const QString path = QString::fromLatin1(step.path);
        return path == u"/c/clients" ? listRequests() : backend.requests("GET", path);
    };
    for (const Step& step : steps) {
        // Cleared at each step, so that a size of 1 below means one request for this press.
        // Waiting for that request as well as for the end of loading keeps the check from passing
        // before the load has begun.
        backend.clearRequests();
        QPushButton* control = button(QString::fromLatin1(step.key));
        ASSERT_TRUE(control) << step.key;
        kit::click(control);
        ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && sent(step).size() == 1; })) << step.key;
        EXPECT_EQ(sent(step).last().query, QString::fromLatin1(step.query)) << step.key;
    }

    // The origin is neither shown nor sent while the settings do not offer it.
    EXPECT_FALSE(button(QStringLiteral("clients-origin-stores")));
    backend.clearRequests();
    // Asks for the stores directly, since there is no segment to press. The request still goes
    // out, but its origin must be empty.
    page->_setFilters(std::nullopt, std::nullopt, QStringLiteral("active"), QStringLiteral("stores"));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && listRequests().size() == 1; }));
    EXPECT_EQ(listRequests().last().queryValue(QStringLiteral("origin")), "");
}

TEST_F(ClientsPageTest, OriginSegmentsShowAndSendOnlyWithStoreCustomers)
{
    backend.on("GET", "/c/settings", 200, R"({"data":{"show_store_customers":true}})");
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    open();
    // The settings have their own answer, and open() waits for the list alone, so the flag may
    // turn true later.
    ASSERT_TRUE(kit::waitUntil([&] { return page->showStoreCustomers(); }));
    QPushButton* stores = nullptr;
    // The segments may be drawn some time after the flag is set. The assignment inside the wait
    // keeps the button found by the last try.
    ASSERT_TRUE(kit::waitUntil([&] { return (stores = button(QStringLiteral("clients-origin-stores"))) != nullptr; }));
    backend.clearRequests();
    kit::click(stores);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && listRequests().size() == 1; }));
    EXPECT_EQ(listRequests().last().query, "main_list=1&origin=stores&status=active&page=1&per_page=100");
}

TEST_F(ClientsPageTest, ANextPageAddsOnlyTheClientsNotShownYet)
{
    // Page 1 brings ids 1 to 3 and page 2 ids 3 to 5, so Cécile comes twice, as when a client is
    // added between two reads. The totals differ as well, 5 and then 6.
    backend.on("GET", "/c/clients", [](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("page")) == u"2")
            return FakeResponse::json(200, clientsPage({QStringLiteral("Cécile"), QStringLiteral("Denis"), QStringLiteral("Eva")}, 3, 2, 2, 6));
        return FakeResponse::json(200, clientsPage({QStringLiteral("Anne"), QStringLiteral("Bruno"), QStringLiteral("Cécile")}, 1, 1, 2, 5));
    });
    open();
    // Three rows leave the view short of its end: the next page comes by itself.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->hasMore() && !page->isLoadingMore(); }));
    QList<qint64> ids;
    for (const ClientItem& client : page->clients())
        ids << client.id;
    // Six records came in and five remain, the repeated id 3 being kept once and in its first
    // place.
    EXPECT_EQ(ids, (QList<qint64>{1, 2, 3, 4, 5}));
    // The total of the latest page wins. The count text sets the 5 clients held against the 6
    // announced, and no third page is asked although 5 is less than 6, because page 2 is the last.
    EXPECT_EQ(page->total(), 6);
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("clients-count"))->text(), "5 sur 6 clients");
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(ClientsPageTest, SupersededAnswersAreDropped)
{
    // The opening load and the next page of "c" are held until the newer answers are in.
    HeldAnswers opening;
    HeldAnswers nextPage;
    // Each search gives a different client, so the name on screen tells which answer was applied.
    // Page 2 is tested first and gives "Ancien" for any search; only "c" announces further pages.
    const auto answer = [](const RecordedRequest& request) {
        const QString q = request.queryValue(QStringLiteral("q"));
        if (request.queryValue(QStringLiteral("page")) == u"2")
            return FakeResponse::json(200, clientsPage({QStringLiteral("Ancien")}, 50, 2, 3, 30));
        if (q == u"b")
            return FakeResponse::json(200, clientsPage({QStringLiteral("Bruno")}, 2));
        if (q == u"c")
            return FakeResponse::json(200, clientsPage({QStringLiteral("Cécile")}, 3, 1, 3, 30));
        return FakeResponse::json(200, clientsPage({QStringLiteral("Anne")}, 1));
    };
    // Both wrap the same answers but keep them back until release(), which lets an old request
    // finish after a newer one.
    const FakeBackend::Handler heldOpening = opening.hold(answer);
    const FakeBackend::Handler heldNextPage = nextPage.hold(answer);
    backend.on("GET", "/c/clients", [answer, heldOpening, heldNextPage](const RecordedRequest& request) {
        if (request.queryValue(QStringLiteral("page")) == u"2")
            return heldNextPage(request);
        // The opening load is held; the same query under another status is not.
        const bool openingLoad = request.queryValue(QStringLiteral("q")).isEmpty()
                                 && request.queryValue(QStringLiteral("status")) == u"active";
        return openingLoad ? heldOpening(request) : answer(request);
    });
    const auto inFlightEnded = [] { return AuthenticatedHttpClient::requestsInFlight() == 0; };
    // Built by hand, because open() waits for the end of a load that is being held here.
    page = std::make_unique<ClientsPage>();
    page->resize(1000, 700);
    page->show();
    // The opening load is still on its way when a search runs.
    ASSERT_TRUE(kit::waitUntil([&] { return opening.waiting() == 1; }));
    page->searchField()->setText(QStringLiteral("b"));
    kit::await(page->_load());
    ASSERT_EQ(page->clients().size(), 1);
    EXPECT_EQ(page->clients().first().displayName, "Bruno");
    opening.release();
    // The late answer must really have arrived before the list is looked at again. Without this
    // wait the check would pass just because the old answer was still on its way.
    ASSERT_TRUE(kit::waitUntil([&] { return opening.answered() == 1 && inFlightEnded(); }));
    kit::settle();
    EXPECT_EQ(page->clients().first().displayName, "Bruno");

    // A next page under way when a filter changes is dropped too.
    page->searchField()->setText(QStringLiteral("c"));
    kit::await(page->_load());
    ASSERT_TRUE(kit::waitUntil([&] { return page->isLoadingMore() && nextPage.waiting() == 1; }));
    page->searchField()->clear();
    // The new status starts a fresh load while page 2 of "c" is still held. The page must stop
    // counting itself as loading more without waiting for that old answer.
    page->_setFilters(std::nullopt, std::nullopt, QStringLiteral("all"), std::nullopt);
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !page->isLoadingMore(); }));
    nextPage.release();
    ASSERT_TRUE(kit::waitUntil([&] { return nextPage.answered() == 1 && inFlightEnded(); }));
    kit::settle();
    // One client, and it is Anne: "Ancien" was neither appended to the new list nor put in its
    // place.
    ASSERT_EQ(page->clients().size(), 1);
    EXPECT_EQ(page->clients().first().displayName, "Anne");
}

TEST_F(ClientsPageTest, FailuresShowTheErrorPaneOrTheInterruptedSnackBar)
{
    // The handler keeps its own copy of the pointer, so it and the test read the same counter.
    auto calls = std::make_shared<std::atomic<int>>(0);
    backend.on("GET", "/c/clients", [calls](const RecordedRequest& request) {
        // The resellers' detection shares this path. Answered apart, it does not use up a turn of
        // the sequence below.
        if (request.queryValue(QStringLiteral("main_list")) != u"1")
            return FakeResponse::json(200, R"({"data":[]})");
        // Call 1 is the opening load and fails, call 2 is the retry and brings one client of two,
        // and every later call fails as the next page would.
        switch (++*calls) {
        case 1:
            return FakeResponse::json(500, R"({"message":"Base indisponible"})");
        case 2:
            return FakeResponse::json(200, clientsPage({QStringLiteral("Anne")}, 1, 1, 2, 2));
        default:
            return FakeResponse::json(503, R"({"message":"Surcharge"})");
        }
    });
    open();
    EXPECT_EQ(page->error(), "Base indisponible");
    EXPECT_EQ(kit::byKey<QLabel>(page.get(), QStringLiteral("clients-error-text"), true)->text(), "Base indisponible");
    kit::click(button(QStringLiteral("clients-retry")));
    // The next page is asked by itself, fails, and is not asked again at once.
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == u"Chargement interrompu : Surcharge"; }));
    // Once nothing is on its way, nothing more is asked.
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoadingMore() && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    // The opening, the retry and the next page make three calls; the limit of 4 leaves room for
    // one more try. An equal count after settling shows that the failure does not set off a loop
    // of requests.
    const int settled = calls->load();
    kit::settle(5);
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 0);
    EXPECT_EQ(calls->load(), settled);
    EXPECT_LE(settled, 4);
    EXPECT_EQ(page->clients().size(), 1);
    // The failed page stays available: the client already loaded is kept and the list still knows
    // that more can be fetched.
    EXPECT_TRUE(page->hasMore());
    EXPECT_FALSE(page->isLoadingMore());
}

TEST(ClientsListLetters, FirstLetterFoldsAccentsAndGroupsTheRest)
{
    // Leading spaces are skipped and accents dropped, whether the accent is part of the letter or
    // a separate mark. What does not come down to A to Z goes under "#", including the ligature Œ,
    // which Unicode does not decompose into O and E. A blank name has no letter at all, not even
    // "#".
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("Émile"), QStringLiteral("E")},
        {QStringLiteral("éric"), QStringLiteral("E")},
        {QStringLiteral("Eva"), QStringLiteral("E")},
        {QStringLiteral("E\u0301tienne"), QStringLiteral("E")}, // decomposed accent
        {QStringLiteral("  çà et là"), QStringLiteral("C")},
        {QStringLiteral("ÿves"), QStringLiteral("Y")},
        {QStringLiteral("3M Belgium"), QStringLiteral("#")},
        {QStringLiteral("Œuvres"), QStringLiteral("#")},
        {QStringLiteral("Дмитрий"), QStringLiteral("#")},
        {QStringLiteral("'t Hof"), QStringLiteral("#")},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ(ClientsList::_firstLetter(name), letter) << name.toStdString();

    QList<ClientItem> clients;
    for (const QString& name : {QStringLiteral("Anne"), QStringLiteral(" "), QStringLiteral("émile"), QStringLiteral("Eva")}) {
        ClientItem client;
        client.displayName = name;
        clients << client;
    }
    // Two figures appear when fewer clients are shown than exist; when both are equal one figure
    // is enough, with the singular for 1.
    EXPECT_EQ(ClientsList::countText(3, 5), "3 sur 5 clients");
    EXPECT_EQ(ClientsList::countText(1, 1), "1 client");
    EXPECT_EQ(ClientsList::countText(2, 2), "2 clients");

    // The clients stand at 0 Anne, 1 blank, 2 émile and 3 Eva. The blank name adds no entry,
    // leaving A and E, and E keeps 2, the first of its two positions.
    const QHash<QString, int> indexes = ClientsList::_letterIndexes(clients);
    EXPECT_EQ(indexes.size(), 2);
    EXPECT_EQ(indexes.value(QStringLiteral("E")), 2);
}

TEST_F(ClientsPageTest, ALetterScrollsToItsFirstClientOrToTheEnd)
{
    // With no duration for the jump, the final offset can be read right after the click.
    const ScopedTunable instant(kClientsLetterJump, std::chrono::milliseconds(0));
    // Both lists hold 40 Alpha rows, so the first Bravo is row 40. With 100 clients 60 Bravo rows
    // follow it, with 45 only 5, too few to let row 40 reach the top.
    for (const int count : {100, 45}) {
        const QStringList names = numbered(QStringLiteral("Alpha"), 40) + numbered(QStringLiteral("Bravo"), count - 40);
        backend.on("GET", "/c/clients", 200, clientsPage(names, 1));
        open();
        PagedListView* view = page->list()->view();
        auto* letter = kit::byKey<QAbstractButton>(page.get(), QStringLiteral("clients-letter-B"), true);
        ASSERT_TRUE(letter);
        // A letter without clients is still there in the index, but disabled.
        EXPECT_FALSE(kit::byKey<QAbstractButton>(page.get(), QStringLiteral("clients-letter-C"))->isEnabled());
        kit::click(letter);
        kit::settle();
        const int end = view->verticalScrollBar()->maximum();
        // The jump aims at 2928 and is cut to the scroll bar's maximum. Forty rows of 72 make
        // 2880; the other 48 are taken up by what lies above row 40 besides those rows.
        EXPECT_EQ(view->scrollOffset(), std::min(2928, end)) << count;
        if (count == 100) {
            ASSERT_TRUE(view->rowWidget(40));
            EXPECT_EQ(view->rowWidget(40)->y(), 0);
            EXPECT_EQ(view->rowWidget(40)->height(), 72);
        } else {
            // Makes sure the short list really tests the cut: if its end lay at 2928 or beyond,
            // both lists would check the same thing.
            EXPECT_LT(end, 2928);
        }
    }
}

TEST_F(ClientsPageTest, ImportChecksTheFileAndReportsTheCounts)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    // One count is given, one is null and the ignored count is absent; the last two must both be
    // told as 0 in the message.
    backend.on("POST", "/c/clients/import", 200, R"({"created_count":3,"updated_count":null})");
    QTemporaryDir dir;
    // The file is closed, and so written out, when the local QFile goes out of scope; the path
    // returned can be read at once.
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    open();
    struct Case {
        std::optional<QString> path;
        QString message;
    };
    // No path stands for a file dialog that was cancelled. The two files with a wrong ending hold
    // the same text as a CSV would, so it is the name that refuses them; export.csv.txt shows that
    // the last ending counts. The empty file has a good name and is refused for its size.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Aucun fichier sélectionné.")},
        {write(QStringLiteral("export.xlsx"), "a;b\n"), QStringLiteral("Veuillez sélectionner un fichier CSV Organilog.")},
        {write(QStringLiteral("export.csv.txt"), "a;b\n"), QStringLiteral("Veuillez sélectionner un fichier CSV Organilog.")},
        {write(QStringLiteral("vide.csv"), ""), QStringLiteral("Le fichier vide.csv est vide.")},
    };
    for (const Case& c : cases) {
        plugins.openFileAnswers = {c.path};
        kit::await(page->_importOrganilog(testWrite()));
        EXPECT_EQ(snackText(), c.message);
    }
    // The refusals are all made on the client's side: no file went out.
    EXPECT_EQ(backend.count("POST", "/c/clients/import"), 0);

    // The ending is accepted in capitals, and the name must reach the server exactly as it is on
    // disk.
    const QString path = write(QStringLiteral("Clients.CSV"), "nom;email\nDupont;d@exemple.be\n");
    plugins.openFileAnswers = {path};
    backend.clearRequests();
    launch(page.get(), page->_importOrganilog(testWrite()));
    ASSERT_TRUE(kit::waitUntil([&] { return snackText() == u"Import Organilog terminé : 3 créés, 0 mis à jour, 0 ignorés."; }));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isImporting() && !page->isLoading(); }));
    const QList<RecordedRequest> sent = backend.requests("POST", "/c/clients/import");
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent[0].parts.size(), 2);
    EXPECT_EQ(sent[0].parts[0].fileName, "Clients.CSV");
    EXPECT_EQ(listRequests().size(), 1); // the reload
}

// The import's counts are whole numbers written as figures; a fraction,
// a word or an object is no count, never raw JSON.
TEST(ClientsImportCount, WholeNumbersOrADash)
{
    // A whole number counts whether it comes as an integer, as text or as 3.0, and null or a
    // missing key counts as 0. True is no number here, although it could be converted to 1. The
    // value 1e20 does not fit in 64 bits and must still be written out in full, in groups of
    // three.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"n":3})", "3"},          {R"({"n":"12"})", "12"},          {R"({"n":1234})", "1\u202F234"},
        {R"({"n":3.0})", "3"},        {R"({"n":null})", "0"},           {R"({})", "0"},
        {R"({"n":2.5})", "—"},        {R"({"n":"beaucoup"})", "—"},     {R"({"n":{"a":1}})", "—"},
        {R"({"n":[1]})", "—"},        {R"({"n":true})", "—"},
        {R"({"n":1e20})", "100\u202F000\u202F000\u202F000\u202F000\u202F000\u202F000"},
    };
    for (const auto& [answer, shown] : cases)
        EXPECT_EQ(ClientsPage::importCount(json::parse(answer), "n"), QString::fromUtf8(shown)) << answer;
}

TEST_F(ClientsPageTest, TheRecordAlwaysReloadsAndTheCreationOnlyWithAClient)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    // Static, so the factory below can reach it without a capture. The QPointer turns null when
    // the widget is deleted, which is how the test knows the creation page is gone.
    static QPointer<QWidget> creation;
    PageRegistry::registerPage(QStringLiteral("ClientCreatePage"), [](const PageArgs&, const PageContext&) -> QWidget* {
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("fake-client-create"));
        creation = widget;
        return widget;
    });
    open();
    // Closed with nothing, with a client, or after a creation whose answer
    // never came (the client may be there): the list reads again but for the first.
    struct Case {
        bool withClient;
        bool unknown;
        int reloads;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}}) {
        SCOPED_TRACE(c.withClient ? "with a client" : c.unknown ? "outcome unknown" : "nothing");
        backend.clearRequests();
        kit::click(button(QStringLiteral("clients-create")));
        ASSERT_TRUE(kit::waitUntil([&] { return !creation.isNull() && creation->isVisible(); }));
        if (c.withClient) {
            ClientItem made;
            made.id = 77;
            // The creation page hands back its result as a property on the widget, so it has to be
            // set before close().
            creation->setProperty(kClientCreatedProperty, QVariant::fromValue(made));
        }
        if (c.unknown)
            creation->setProperty(kClientCreateUnknownProperty, true);
        creation->close();
        ASSERT_TRUE(kit::waitUntil([&] { return creation.isNull(); }));
        // A reload, when one goes, starts as the creation page closes.
        kit::settle();
        // When no reload is expected this can hold at once, hence the settling just before, which
        // gives an unwanted reload time to start. When one is expected, the list's request must
        // also have been seen.
        ASSERT_TRUE(kit::waitUntil([&] {
            return !page->isLoading() && AuthenticatedHttpClient::requestsInFlight() == 0 && (c.reloads == 0 || !listRequests().isEmpty());
        }));
        EXPECT_EQ(listRequests().size(), c.reloads);
    }

    backend.clearRequests();
    // The record is closed without handing anything back and the list is read again all the same,
    // unlike the creation page.
    kit::click(kit::byKey<QWidget>(page.get(), QStringLiteral("clients-row-1"), true));
    QWidget* record = nullptr;
    ASSERT_TRUE(kit::waitUntil([&] {
        // The record opens as a window of its own, not inside the page, so it is searched among
        // the top-level widgets by its object name.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == u"client-detail-page" && top->isVisible())
                record = top;
        return record != nullptr;
    }));
    record->close();
    ASSERT_TRUE(kit::waitUntil([&] { return listRequests().size() == 1 && !page->isLoading(); }));
}

TEST_F(ClientsPageTest, TheResellersChipShowsOnlyWhenResellersExist)
{
    struct Case {
        const char* features;
        const char* resellers;
        bool shown;
    };
    // The chip needs both the feature and at least one reseller. The third case has a reseller but
    // no feature, the second the feature but no reseller, and in the last the question itself
    // fails, which counts as none.
    const Case cases[] = {
        {R"({"data":{"resellers":true}})", R"({"data":[{"id":9,"display_name":"Revendeur SA"}]})", true},
        {R"({"data":{"resellers":true}})", R"({"data":[]})", false},
        {R"({"data":{"resellers":false}})", R"({"data":[{"id":9,"display_name":"Revendeur SA"}]})", false},
        {R"({"data":{"resellers":true}})", R"({"message":"Base indisponible"})", false},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/g/company/features", 200, c.features);
        // Copied into the handler, which also reads the status from it: an answer with "message"
        // in it is sent as a 500, the others as a 200.
        const QByteArray resellers = c.resellers;
        backend.on("GET", "/c/clients", [resellers](const RecordedRequest& request) {
            if (request.queryValue(QStringLiteral("is_reseller")) == u"1")
                return FakeResponse::json(resellers.contains("message") ? 500 : 200, resellers);
            return FakeResponse::json(200, clientsPage({QStringLiteral("Anne")}, 1));
        });
        backend.clearRequests();
        // A new page for each case, so nothing found out by the previous one is carried over.
        open();
        // The detection is over once its requests have been answered.
        ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0; }));
        kit::settle();
        EXPECT_EQ(page->resellersAvailable(), c.shown) << c.features << c.resellers;
        EXPECT_EQ(button(QStringLiteral("clients-resellers")) != nullptr, c.shown) << c.features << c.resellers;
    }
}

TEST_F(ClientsPageTest, ANarrowWindowGivesTheSearchTheWholeWidth)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    open(1100);
    EXPECT_EQ(page->searchField()->width(), 420);
    page->resize(600, 800);
    kit::settle();
    // At 600 the field measures 600 - 32 = 568, wider than the 420 it had in the large window.
    // Resizing the open page is enough; it is not built again.
    EXPECT_EQ(page->searchField()->width(), 600 - 2 * 16);
}

TEST_F(ClientsPageTest, OpenedToCreateItPushesTheCreationPageOnceShown)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    static int made = 0;
    // The static keeps its value if the test is repeated in the same process, so it is set back
    // here.
    made = 0;
    PageRegistry::registerPage(QStringLiteral("ClientCreatePage"), [](const PageArgs&, const PageContext&) -> QWidget* {
        ++made;
        auto* widget = new QWidget;
        widget->setObjectName(QStringLiteral("fake-client-create"));
        return widget;
    });
    // Built by hand because open() passes no search and no wish to create. Construction alone must
    // not push anything; that waits for show().
    page = std::make_unique<ClientsPage>(QStringLiteral("  Dupont"), true);
    EXPECT_EQ(made, 0);
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return made == 1; }));
    // The field keeps the text as given, spaces included, while the query is sent trimmed.
    EXPECT_EQ(page->searchField()->text(), "  Dupont");
    ASSERT_TRUE(kit::waitUntil([&] { return listRequests().size() == 1; }));
    EXPECT_EQ(listRequests().first().queryValue(QStringLiteral("q")), "Dupont");
    // The creation page is a window of its own and would otherwise still be open after this test.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == u"fake-client-create")
            top->close();
}

TEST_F(ClientsPageTest, AFailedImportSaysWhy)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    // The refusal comes as plain text rather than JSON, with spaces around it. The message must
    // show it trimmed, after the import's own words.
    backend.on("POST", "/c/clients/import", 422, "  Colonne nom manquante dans le fichier.  ");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a;b\n");
    file.close();
    open();
    backend.clearRequests();
    plugins.openFileAnswers = {file.fileName()};
    // The press tells the refusal in the import's words.
    kit::click(button(QStringLiteral("clients-import")));
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isImporting(); }));
    EXPECT_EQ(snackText(), "Import Organilog impossible : Colonne nom manquante dans le fichier.");
    // A refused import changed nothing, so the list is not read again, and the button must become
    // usable for another try.
    EXPECT_EQ(listRequests().size(), 0);
    ASSERT_TRUE(kit::waitUntil([&] {
        QPushButton* again = button(QStringLiteral("clients-import"));
        return again && again->isEnabled();
    }));
}

// The import is its header press: a second press while the file goes sends
// nothing, and one whose answer never came reads the list again before the
// control is live again.
TEST_F(ClientsPageTest, AHeldImportGoesOnceAndOneWithoutAnswerReadsTheListFirst)
{
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Anne")}, 1));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("export.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("nom\nDupont\n");
    file.close();
    open();
    HeldAnswers importing;
    backend.on("POST", "/c/clients/import", importing.hold(FakeResponse::json(200, R"({"created_count":1})")));
    backend.clearRequests();
    // Two answers, so that a second press would have a file to send if it got through. The single
    // POST counted below then proves that it was held back.
    plugins.openFileAnswers = {file.fileName(), file.fileName()};
    HeldAnswers reading;
    {
        // Shortens the time allowed for the upload to 300 ms, so the held import soon ends without
        // an answer. It must stay in force until the reload has been seen, hence the block.
        const ScopedTunable quick(ClientOrganilogImportService::kUploadLimit, std::chrono::milliseconds(300));
        kit::click(button(QStringLiteral("clients-import")));
        ASSERT_TRUE(kit::waitUntil([&] { return importing.arrived() == 1; }));
        EXPECT_TRUE(page->isImporting());
        // Replaced while the import is still on its way, so the reload that follows is held too.
        // With an immediate answer, the state between the lost import and the finished reload
        // could not be looked at.
        backend.on("GET", "/c/clients", reading.hold(FakeResponse::json(200, clientsPage({QStringLiteral("Anne")}, 1))));
        kit::click(button(QStringLiteral("clients-import")));
        // No answer: the list is read again while the import still shows its progress.
        ASSERT_TRUE(kit::waitUntil([&] { return reading.arrived() == 1; }));
    }
    EXPECT_TRUE(page->isImporting());
    EXPECT_TRUE(kit::byKey(page.get(), QStringLiteral("clients-import-progress"), true));
    QPushButton* held = button(QStringLiteral("clients-import"));
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->isEnabled());
    // The import counts as ended once the list has been read, and then the message says that the
    // outcome is unknown rather than that it failed.
    reading.release();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isImporting(); }));
    EXPECT_EQ(snackText(), outcomeUnknownMessage());
    EXPECT_EQ(backend.count("POST", "/c/clients/import"), 1);
    EXPECT_EQ(listRequests().size(), 1);
    // The header is drawn anew once the press ended: its plain control, live.
    ASSERT_TRUE(kit::waitUntil([&] {
        QPushButton* again = button(QStringLiteral("clients-import"));
        return again && again->isEnabled() && !kit::byKey(page.get(), QStringLiteral("clients-import-progress"), true);
    }));
    // The import's answer is let go at the end, so no request is left waiting on the backend.
    importing.release();
}

TEST_F(ClientsPageTest, TypingSearchesOnceAfterThePauseAndEnterAtOnce)
{
    // A short pause, yet long enough for the two letters to be typed within it.
    const ScopedTunable pause(kClientsSearchDebounce, std::chrono::milliseconds(120));
    backend.on("GET", "/c/clients", 200, clientsPage({QStringLiteral("Dupont")}, 1));
    open();
    backend.clearRequests();
    // Two letters give one request for "du", none for "d", and nothing goes out while the pause is
    // running.
    kit::typeText(page->searchField(), QStringLiteral("du"));
    EXPECT_EQ(listRequests().size(), 0);
    ASSERT_TRUE(kit::waitUntil([&] { return listRequests().size() == 1 && !page->isLoading(); }));
    // Nothing is left to search.
    EXPECT_FALSE(page->isSearchPending());
    // Time for a second, unwanted search to show itself before the count is checked again.
    kit::settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue(QStringLiteral("q")), "du");

    backend.clearRequests();
    // With a pause of 30 seconds the search below is owed to Enter and not to the timer. The field
    // still holds "du", so typing "p" makes "dup".
    const ScopedTunable longPause(kClientsSearchDebounce, std::chrono::seconds(30));
    kit::typeText(page->searchField(), QStringLiteral("p"));
    QTest::keyClick(page->searchField(), Qt::Key_Return);
    ASSERT_TRUE(kit::waitUntil([&] { return listRequests().size() == 1; }));
    EXPECT_EQ(listRequests().first().queryValue(QStringLiteral("q")), "dup");
}
