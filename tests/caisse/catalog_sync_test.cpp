/*
 * Runs the catalog refresh against a fake HTTP backend, with a real database in a temporary folder
 * and fake plugin storage for the version. A refresh first asks for the whole snapshot, sending
 * the stored version when it has rows to go with it. Depending on the answer it replaces the
 * catalog, leaves it alone, reads the numbered pages instead, or fails with the old rows intact.
 * The tests set the snapshot answer, await the refresh, then compare its result with the requests
 * recorded, the names stored and the version kept. In the table-driven tests, each case restores
 * the old catalog and the version and clears the recorded requests, so that nothing carries over
 * from the case before.
 */
#include "caisse/features/sales/data/catalog_sync.h"
#include "caisse_storage_kit.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/fake_plugins.h"

#include <QProcess>
#include <QThreadPool>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace caisse_kit;
using namespace std::chrono_literals;

namespace {

const QString kScope = QStringLiteral(R"(["acme","magasin-1","caisse-1"])");

// The prefix goes into both key and name, so a stored name tells which answer it came from:
// ("snap", 2) gives the keys snap-1 and snap-2 with the names "snap 1" and "snap 2".
QByteArray productsJson(const QString& prefix, int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(sampleProduct(QStringLiteral("%1-%2").arg(prefix).arg(i), QStringLiteral("%1 %2").arg(prefix).arg(i)).toJson());
    return json::dump(list);
}

// Only the paged route has an answer from the start; a test must set the snapshot's own before it
// refreshes.
class CatalogSyncTest : public ::testing::Test {
protected:
    CatalogSyncTest() : api(http, device, backend.url("/api")), database(folder.path()), sync(api, database)
    {
        // Three pages of two products each.
        backend.on("GET", "/api/v1/terminal/catalog", [](const RecordedRequest& request) {
            // The page number becomes the prefix, so page 2 yields "page2 1" and "page2 2", and
            // the stored names show which pages were read.
            const QString page = request.queryValue("page");
            return FakeResponse::json(200, "{\"data\":" + productsJson("page" + page, 2) + ",\"last_page\":3}");
        });
    }
    // The body runs before any member is destroyed, so the check for requests still under way
    // comes while the clients, the database and the backend all exist. Only then are the two
    // clients closed.
    ~CatalogSyncTest() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    // The answer is captured by value and returned to every request for the snapshot. Calling this
    // again changes the answer for the refreshes that follow, which the tests with several steps
    // rely on.
    void snapshotAnswers(FakeResponse answer)
    {
        backend.on("GET", "/api/v1/terminal/catalog/snapshot", [answer](const RecordedRequest&) { return answer; });
    }
    // Gives the page numbers in the order they were asked, since the start of the test or the last
    // clearRequests(). An empty list proves that the refresh never turned to the pages.
    QStringList pagesAsked() const
    {
        QStringList pages;
        for (const RecordedRequest& request : backend.requests("GET", "/api/v1/terminal/catalog"))
            pages.append(request.queryValue("page"));
        return pages;
    }
    // Asks for the largest count from offset 0, which means the whole catalog. The names come in
    // the catalog's search order, not in the order the backend sent them, so expected lists must
    // be written in that order.
    QStringList storedNames()
    {
        QStringList names;
        for (const Product& product : kit::await(database.catalogPage(kScope, 0, std::numeric_limits<qint64>::max())))
            names.append(product.name);
        return names;
    }

    // The order of these members matters: C++ builds them from top to bottom and destroys them
    // from bottom to top. The api is built on both clients, the database on the folder and sync on
    // the api and the database, so each must stay below what it uses.
    FakePlugins plugins;
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
    CaisseApi api;
    QTemporaryDir folder;
    AppDatabase database;
    CatalogSync sync;
};

} // namespace

// One story in four steps, each starting from the rows and the version that the step before left
// behind.
TEST_F(CatalogSyncTest, SnapshotVersionsAndNotModified)
{
    const QString key = CatalogSync::versionKey(kScope);
    plugins.storage[key] = "v0"; // from an earlier life of the scope, whose catalog is gone
    snapshotAnswers(FakeResponse::json(200, "{\"data\":" + productsJson("snap", 2) + ",\"version\":\"v1\"}"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    // The scope has no rows yet, so v0 must not be sent: a 304 in reply would leave the catalog
    // empty.
    EXPECT_FALSE(backend.requests().constLast().hasHeader("if-none-match"));
    EXPECT_EQ(backend.requests().constLast().header("accept"), "application/json");
    EXPECT_EQ(storedNames(), (QStringList{"snap 1", "snap 2"}));
    EXPECT_EQ(plugins.storage.value(key), "v1");
    EXPECT_TRUE(kit::await(sync.hasLocal(kScope)));

    snapshotAnswers(FakeResponse::json(304, ""));
    // False means that nothing was replaced, where a stored snapshot gives true.
    EXPECT_FALSE(kit::await(sync.refresh(kScope)));
    // The version is stored bare and sent in double quotes, as an HTTP entity tag is written: v1
    // becomes "v1" with its quotes.
    EXPECT_EQ(backend.requests().constLast().header("if-none-match"), "\"v1\"");
    EXPECT_EQ(storedNames(), (QStringList{"snap 1", "snap 2"}));
    EXPECT_EQ(plugins.storage.value(key), "v1");

    // No version: the stored one goes, and the next refresh asks for the whole snapshot.
    snapshotAnswers(FakeResponse::json(200, "{\"data\":" + productsJson("bare", 1) + "}"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    EXPECT_FALSE(plugins.storage.contains(key));
    EXPECT_EQ(storedNames(), QStringList{"bare 1"});
    // The same answer without a version comes again; only the headers of this request matter here.
    kit::await(sync.refresh(kScope));
    EXPECT_FALSE(backend.requests().constLast().hasHeader("if-none-match"));

    // An empty snapshot empties the catalog.
    snapshotAnswers(FakeResponse::json(200, R"({"data":[],"version":"v2"})"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    // A catalog refreshed to zero rows counts as having nothing local, just like one that was
    // never filled.
    EXPECT_FALSE(kit::await(sync.hasLocal(kScope)));
    EXPECT_TRUE(pagesAsked().isEmpty());
}

TEST_F(CatalogSyncTest, SnapshotFailuresLeadToPagesOrFail)
{
    // For the cases that are not paged, the name is also the expected status, read back as a
    // number below, so it must consist of digits alone.
    struct Case {
        const char* name;
        FakeResponse answer;
        bool paged;
        bool silent = false; // held until the refresh has given up on it
    };
    // A 404, a server error or silence sends the refresh to the pages. The four other client
    // errors are passed on to the caller, and the pages are not tried.
    const std::vector<Case> cases{
        {"404", FakeResponse::json(404, R"({"message":"absent"})"), true},
        {"500", FakeResponse::json(500, R"({"message":"panne"})"), true},
        {"unreadable 502", FakeResponse{502, "<html>proxy</html>", "text/html"}, true},
        {"no answer in time", FakeResponse::json(200, R"({"data":[]})"), true, true},
        {"401", FakeResponse::json(401, R"({"message":"Session vendeur expirée."})"), false},
        {"403", FakeResponse::json(403, "{}"), false},
        {"409", FakeResponse::json(409, "{}"), false},
        {"422", FakeResponse::json(422, "{}"), false},
    };
    const QString key = CatalogSync::versionKey(kScope);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::await(database.replaceCatalog(kScope, {sampleProduct("old", "old")}));
        plugins.storage[key] = "kept";
        backend.clearRequests();
        // The handler holds a copy of this gate, and open() at the end of the loop must release
        // it, so copies have to share one state.
        FakeGate held;
        if (c.silent)
            backend.on("GET", "/api/v1/terminal/catalog/snapshot", [held, answer = c.answer](const RecordedRequest&) {
                held.pass();
                return answer;
            });
        else
            snapshotAnswers(c.answer);
        // Only the silent snapshot meets a shortened limit.
        ScopedTunable snapshotLimit(CatalogSync::kSnapshotTimeout, c.silent ? 300ms : 90s);
        // The pages replace the old catalog completely: "old" is gone and the six names are those
        // of three pages of two.
        if (c.paged) {
            EXPECT_TRUE(kit::await(sync.refresh(kScope)));
            EXPECT_EQ(pagesAsked(), (QStringList{"1", "2", "3"}));
            EXPECT_EQ(storedNames(), (QStringList{"page1 1", "page1 2", "page2 1", "page2 2", "page3 1", "page3 2"}));
        } else {
            try {
                kit::await(sync.refresh(kScope));
                // Reached only if refresh did not throw. An exception of another type is not
                // caught here and fails the test by itself.
                ADD_FAILURE() << "refresh succeeded";
            } catch (const ApiFailure& failure) {
                EXPECT_EQ(failure.status(), QString(c.name).toInt());
            }
            EXPECT_TRUE(pagesAsked().isEmpty());
            EXPECT_EQ(storedNames(), QStringList{"old"});
        }
        // Holds for both outcomes: neither the pages nor a failure touches the stored version.
        EXPECT_EQ(plugins.storage.value(key), "kept");
        // Opened only after the refresh has given up, so the late answer cannot have served it.
        // The opening is needed all the same, since the fixture's destructor expects that no
        // request is left waiting.
        held.open();
    }
}

// First a failure among the pages, then snapshots that arrive with status 200 but hold unusable
// data.
TEST_F(CatalogSyncTest, FailuresWriteNothing)
{
    kit::await(database.replaceCatalog(kScope, {sampleProduct("old", "old")}));
    snapshotAnswers(FakeResponse::json(503, "{}"));
    backend.on("GET", "/api/v1/terminal/catalog", [](const RecordedRequest& request) {
        // Page 1 has already delivered two products when page 2 fails. They must not be stored,
        // and the message told is that of the page, not of the 503 that led to the pages.
        if (request.queryValue("page") == "2")
            return FakeResponse::json(500, R"({"message":"page perdue"})");
        return FakeResponse::json(200, "{\"data\":" + productsJson("p", 2) + ",\"last_page\":3}");
    });
    EXPECT_EQ(failureOf(sync.refresh(kScope)), "page perdue");
    EXPECT_EQ(storedNames(), QStringList{"old"});

    // In turn: data that is an object instead of a list, a product without prices, and two
    // products with the same uuid. The last one carries a version, which must not be stored when
    // its rows are refused.
    for (const char* body : {R"({"data":{"uuid":"x"}})", R"({"data":[{"uuid":"x","name":"sans prix"}]})",
                             R"({"data":[{"uuid":"d","name":"A","unit_ht_minor":1,"unit_ttc_minor":1},)"
                             R"({"uuid":"d","name":"B","unit_ht_minor":1,"unit_ttc_minor":1}],"version":"v9"})"}) {
        snapshotAnswers(FakeResponse::json(200, body));
        EXPECT_NE(failureOf(sync.refresh(kScope)), "(no failure)") << body;
        EXPECT_EQ(storedNames(), QStringList{"old"});
        EXPECT_FALSE(plugins.storage.contains(CatalogSync::versionKey(kScope)));
    }
}

TEST_F(CatalogSyncTest, PagesWithoutALastPageAndStorageThatFails)
{
    // Replaces the fixture's three pages. Without last_page the refresh takes the first page as
    // the only one, so page 2 is not asked.
    backend.on("GET", "/api/v1/terminal/catalog", 200, "{\"data\":" + productsJson("only", 1) + "}");
    snapshotAnswers(FakeResponse::json(404, "{}"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    EXPECT_EQ(pagesAsked(), QStringList{"1"});

    // A version that cannot be stored (or read) is ignored.
    plugins.failStorage = true;
    snapshotAnswers(FakeResponse::json(200, "{\"data\":" + productsJson("snap", 1) + ",\"version\":\"v1\"}"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    EXPECT_FALSE(backend.requests().constLast().hasHeader("if-none-match"));
    EXPECT_EQ(storedNames(), QStringList{"snap 1"});
    // The version is a number instead of a string; that must not make the refresh fail.
    snapshotAnswers(FakeResponse::json(200, R"({"data":[],"version":7})"));
    plugins.failStorage = false;
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
}

// Checks the key against an independent encoder and against a fixed text. It needs the basenc
// command on the machine.
TEST(CaisseCatalogVersionKey, UrlSafeBase64OfTheScope)
{
    // Chosen to reach what sets the URL-safe alphabet apart: the bytes of "e ?" encode to ZSA_,
    // where plain base64 has a slash for the underscore. The scope is 37 bytes in UTF-8, one more
    // than a multiple of three, so the two padding signs are tested too.
    const QString scope = QStringLiteral(R"(["acme","magasin été","caisse ?>1"])");
    QProcess basenc;
    basenc.start("basenc", {"--base64url", "-w0"});
    basenc.write(scope.toUtf8());
    // basenc reads its input to the end; without this it would wait for more until the time limit
    // below.
    basenc.closeWriteChannel();
    ASSERT_TRUE(basenc.waitForFinished(10'000));
    const QString expected = QString::fromLatin1(basenc.readAllStandardOutput()).trimmed();
    EXPECT_EQ(CatalogSync::versionKey(scope), "caisse_catalog_version_" + expected);
    EXPECT_EQ(expected, "WyJhY21lIiwibWFnYXNpbiDDqXTDqSIsImNhaXNzZSA_PjEiXQ==");
    EXPECT_NE(CatalogSync::versionKey(scope), CatalogSync::versionKey(kScope));
}

// The snapshot is read in pieces: every shape of its text reads as a parse
// of the whole would read it.
TEST_F(CatalogSyncTest, SnapshotTextsReadAsAWhole)
{
    // The smallest product that still reads. Both arguments are pasted in as they are, so they
    // must already be valid inside a JSON string.
    const auto product = [](const char* uuid, const char* name) {
        return QStringLiteral(R"({"uuid":"%1","name":"%2","unit_ht_minor":1,"unit_ttc_minor":1})").arg(uuid, name).toUtf8();
    };
    const QByteArray a = product("a", "A"), b = product("b", "B");
    // Paged stands for a text that is not one well-formed JSON object; Failed for one that is, but
    // whose data cannot be stored.
    enum class Outcome { Stored, Paged, NotModified, Failed };
    struct Case {
        QByteArray body;
        Outcome outcome;
        QStringList names = {};
        // Left empty, it expects no stored version: looking up the removed key gives an empty
        // string too.
        QString version = {};
    };
    // Brackets, braces and commas inside strings must not end a product or the list: the second
    // case stores the name a]}[{"\, whole. A trailing comma, text after the object or a number
    // such as 01 breaks the whole text, so the pages are asked. A 5 among the products is valid
    // JSON but no product, so the refresh fails.
    const std::vector<Case> cases{
        {"\n { \"version\" : \"v3\" ,\r\n\t\"data\" : [ \n " + a + " ,\n " + b + " \n ] \n } \n", Outcome::Stored, {"A", "B"}, "v3"},
        {R"({"data":[{"uuid":"s","name":"a]}[{\"\\,","unit_ht_minor":1,"unit_ttc_minor":1,"x":{"y":[1,"]"]}}],"version":"v4"})",
         Outcome::Stored, {"a]}[{\"\\,"}, "v4"},
        // Runs of backslashes before a quote: an even one ends the string, an odd one escapes the quote.
        {R"({"data":[{"uuid":"e","name":"fin\\","x":"]","y":"z\\\"]}","unit_ht_minor":1,"unit_ttc_minor":1}],"version":"v9"})",
         Outcome::Stored, {R"(fin\)"}, "v9"},
        // A key twice: the last one holds.
        {"{\"data\":[" + a + "],\"version\":\"v5\",\"data\":[" + b + "]}", Outcome::Stored, {"B"}, "v5"},
        {"{\"data\":[" + a + "],\"data\":null}", Outcome::Failed},
        {"{\"data\":5,\"data\":[" + b + "]}", Outcome::Stored, {"B"}},
        {"{\"d\\u0061ta\":[" + b + "],\"meta\":{\"data\":[1,{\"z\":\"]\"}]},\"n\":-1.5e3,\"t\":true,\"version\":\"v6\"}",
         Outcome::Stored, {"B"}, "v6"},
        {R"({"version":"v7","data":[]})", Outcome::Stored, {}, "v7"},
        {"{\"data\":[" + a + ",]}", Outcome::Paged},
        {"{\"data\":[" + a + " " + b + "]}", Outcome::Paged},
        {"{\"data\":[" + a + "]} x", Outcome::Paged},
        {"{\"data\":[" + a + "]", Outcome::Paged},
        {R"({"data":[{"uuid":"a","name":"A\u12","unit_ht_minor":1,"unit_ttc_minor":1}]})", Outcome::Paged},
        {R"({"data":[{"uuid":"a","name":"A","unit_ht_minor":01,"unit_ttc_minor":1}]})", Outcome::Paged},
        {"[" + a + "]", Outcome::Paged},
        {R"({"not_modified":true,"data":[{"uuid":1}]})", Outcome::NotModified},
        {"{\"data\":[" + a + ",5]}", Outcome::Failed},
        {"{\"data\":[" + a + ",{\"uuid\":\"c\"}]}", Outcome::Failed},
        {R"({"data":"x"})", Outcome::Failed},
        {R"({"version":"v8"})", Outcome::Failed},
    };
    const QString key = CatalogSync::versionKey(kScope);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        kit::await(database.replaceCatalog(kScope, {sampleProduct("old", "old")}));
        plugins.storage.remove(key);
        backend.clearRequests();
        snapshotAnswers(FakeResponse::json(200, c.body));
        switch (c.outcome) {
        case Outcome::Stored:
            EXPECT_TRUE(kit::await(sync.refresh(kScope)));
            EXPECT_EQ(storedNames(), c.names);
            EXPECT_EQ(plugins.storage.value(key), c.version);
            EXPECT_TRUE(pagesAsked().isEmpty());
            break;
        case Outcome::Paged:
            EXPECT_TRUE(kit::await(sync.refresh(kScope)));
            EXPECT_EQ(pagesAsked(), (QStringList{"1", "2", "3"}));
            break;
        case Outcome::NotModified:
            // The body says so here, under status 200, and that settles it: the product beside it,
            // whose uuid is a number, raises no failure.
            EXPECT_FALSE(kit::await(sync.refresh(kScope)));
            EXPECT_EQ(storedNames(), QStringList{"old"});
            break;
        case Outcome::Failed:
            EXPECT_NE(failureOf(sync.refresh(kScope)), "(no failure)");
            EXPECT_EQ(storedNames(), QStringList{"old"});
            EXPECT_TRUE(pagesAsked().isEmpty());
            break;
        }
    }
}

// A till with one core has one thread in the shared pool: the snapshot read
// there sliced its products onto that same pool and waited for them forever.
TEST_F(CatalogSyncTest, ASnapshotIsReadAndStoredWhenTheSharedPoolHasOneThread)
{
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    shared->setMaxThreadCount(1);
    // The shared pool belongs to the whole process, so its size is put back by a destructor, which
    // also runs when an await below throws. Otherwise the tests that follow would keep the single
    // thread.
    struct Restore {
        QThreadPool* pool;
        int threads;
        ~Restore() { pool->setMaxThreadCount(threads); }
    } restore{shared, threads};
    snapshotAnswers(FakeResponse::json(200, "{\"data\":" + productsJson("lot", 2100) + ",\"version\":\"v1\"}"));
    EXPECT_TRUE(kit::await(sync.refresh(kScope)));
    const QStringList names = storedNames();
    EXPECT_EQ(names.size(), 2100);
    // Looked up anywhere in the list, since names are ordered as text and "lot 2100" does not come
    // last.
    EXPECT_TRUE(names.contains(QStringLiteral("lot 2100")));
    EXPECT_EQ(kit::await(database.catalogCount(kScope)), 2100);
}

// The products of a snapshot are written in slices as they are read: a
// failure met after earlier slices were written, alone or after another,
// leaves the old catalog whole and is told as a read of everything first
// would tell it (an element that is no JSON asks the pages, then a product
// that does not read fails, then a row the table refuses).
TEST_F(CatalogSyncTest, ALateFailureInALargeSnapshotLeavesTheOldCatalogWhole)
{
    // Three late faults of different kinds: valid JSON that is no full product, text that is no
    // JSON, and a good product whose key lot-1 is already taken, which only the table can notice.
    const QByteArray noPrice = R"({"uuid":"z","name":"sans prix"})";
    const QByteArray noJson = R"({"uuid":"y",})";
    const QByteArray twice = json::dump(sampleProduct("lot-1", "deux fois").toJson()); // the first one's key
    // The expected message is taken from the product reader itself, so a change of its wording
    // does not break the test.
    QString priceFailure;
    try {
        Product::fromJson(Json::parse(noPrice.toStdString()));
    } catch (const std::exception& error) {
        priceFailure = errorText(error);
    }
    // An empty text means "the pages are asked" in the cases below, so an empty message here would
    // silently test the wrong outcome.
    ASSERT_FALSE(priceFailure.isEmpty());
    const QString refused = QStringLiteral("La base locale de la caisse a rencontré une erreur inattendue.");
    struct Case {
        const char* name;
        QByteArrayList late; // at the 1,800th product, then the last ones
        QString failure;     // none: the pages are asked
    };
    // What is told follows the kind of fault, not its place: with the repeated key at 1,800 and
    // the missing price at 2,100, the price is told although the other came first. Broken JSON
    // outranks both and leads to the pages.
    const std::vector<Case> cases{
        {"a product that does not read", {noPrice}, priceFailure},
        {"a key twice", {twice}, refused},
        {"an element that is no JSON", {noJson}, {}},
        {"a key twice, then a product that does not read", {twice, noPrice}, priceFailure},
        {"a key twice, then an element that is no JSON", {twice, noJson}, {}},
        {"a product that does not read, then an element that is no JSON", {noPrice, noJson}, {}},
    };
    const QString key = CatalogSync::versionKey(kScope);
    const QStringList oldNames{"old 1", "old 2", "old 3"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::await(database.replaceCatalog(kScope, {sampleProduct("o1", "old 1"), sampleProduct("o2", "old 2"), sampleProduct("o3", "old 3")}));
        plugins.storage[key] = "v1";
        backend.clearRequests();
        // Five slices; the failures in the fourth and the last.
        QByteArrayList elements;
        for (int i = 1; i <= 2100; ++i)
            elements.append(json::dump(sampleProduct(QStringLiteral("lot-%1").arg(i), QStringLiteral("lot %1").arg(i)).toJson()));
        // Counted from zero, so this is the 1,800th product and 2099 below is the last. With a
        // single fault, the last product stays good.
        elements[1799] = c.late[0];
        if (c.late.size() > 1)
            elements[2099] = c.late[1];
        const QByteArray body = "{\"data\":[" + elements.join(',') + "],\"version\":\"v2\"}";
        snapshotAnswers(FakeResponse::json(200, body));
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(kit::await(sync.refresh(kScope)));
            EXPECT_EQ(pagesAsked(), (QStringList{"1", "2", "3"}));
            // The exact list also shows that no "lot" row from the slices already written has
            // survived.
            EXPECT_EQ(storedNames(), (QStringList{"page1 1", "page1 2", "page2 1", "page2 2", "page3 1", "page3 2"}));
        } else {
            EXPECT_EQ(failureOf(sync.refresh(kScope)), c.failure);
            EXPECT_TRUE(pagesAsked().isEmpty());
            EXPECT_EQ(storedNames(), oldNames);
            // The search is checked apart from the list because it has an index of its own: it
            // must still find the three old rows and none of the new ones.
            EXPECT_EQ(kit::await(database.searchProducts(kScope, QStringLiteral("old"))).size(), 3);
            EXPECT_TRUE(kit::await(database.searchProducts(kScope, QStringLiteral("lot"))).isEmpty());
        }
        // Never v2, even where the refresh succeeded, because the rows then came from the pages.
        EXPECT_EQ(plugins.storage.value(key), "v1");
    }
}
