/*
 * Drives the search page through a fake HTTP server and checks both the requests it sends and the
 * rows it shows, then tests the subtitle builders and the search field by themselves. One search
 * goes out as three requests, for clients, quotes and products, and each area fills or fails
 * separately. The fixture points the three API addresses at the same server, so the path prefix
 * tells the areas apart. Requests are asynchronous, so the tests wait on a condition before they
 * check. Request counts run from the start of a test, not from the last search.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/ui/module_placeholder_page.h"
#include "core/ui/page_registry.h"
#include "core/ui/page_stack.h"
#include "focus/focus_search_field.h"
#include "search/global_search_page.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds a list answer with numbered quotes: quotes(30) gives ids q0 to q29 and document numbers
// D-0 to D-29. The numbers let a test name the exact row where the page cuts its list.
QByteArray quotes(int count)
{
    Json data = Json::array();
    for (int i = 0; i < count; ++i) {
        Json quote = Json::object();
        quote["id"] = "q" + std::to_string(i);
        quote["document_number"] = "D-" + std::to_string(i);
        quote["status"] = "sent";
        data.push_back(quote);
    }
    Json body = Json::object();
    body["data"] = data;
    return json::dump(body);
}

class GlobalSearchPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration is global, so it is loaded before a test creates its page and unloaded
        // in TearDown. The backend member already exists here, because gtest constructs the
        // fixture before it calls SetUp.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c\nPRODUCTS_API_BASE_URL=%1/p\nDEVIS_API_BASE_URL=%1/g\n")
                                .arg(backend.baseUrl()));
        backend.on("GET", "/c/clients", 200, R"({"data":[{"id":1,"display_name":"Dupont SA","type":"entreprise"}]})");
        // Thirty quotes are more than the six the page asks for, so the answer ignores per_page
        // and the page has to cut the list itself.
        backend.on("GET", "/g/quotes", 200, quotes(30));
        backend.on("GET", "/p/products", 200, R"({"data":[{"id":8,"name":"Vis"}]})");
    }
    void TearDown() override { AppConfig::unload(); }

    // A text passed here is searched without a key or Return: the tests that open with "vieux" or
    // "vis" go straight on to wait for the requests. An empty text leaves the page on its prompt.
    std::unique_ptr<GlobalSearchPage> open(const QString& text)
    {
        auto page = std::make_unique<GlobalSearchPage>(text);
        page->resize(900, 700);
        page->show();
        return page;
    }
    int searches() const { return backend.count("GET", "/c/clients"); }
    // The counts must match exactly, so a duplicate request in one area makes this false as surely
    // as a missing one. The number is a running total: a first search, a second and a retry are
    // awaited as 1, 2 and 3.
    bool allAreasAsked(int times) const
    {
        return searches() == times && backend.count("GET", "/g/quotes") == times && backend.count("GET", "/p/products") == times;
    }

    // A delay of 80 ms keeps the tests short, yet leaves time to see isSearchPending() true right
    // after a key.
    ScopedTunable delay{kGlobalSearchDelay, 80ms};
    FakeBackend backend;
    TestSession session;
};

} // namespace

TEST_F(GlobalSearchPageTest, TypingSendsOneSearchAfterTheLastKey)
{
    auto page = open(QString());
    EXPECT_NE(kit::byText(page.get(), "Que cherches-tu ?"), nullptr);
    kit::typeText(page->field(), "a");
    EXPECT_TRUE(page->isSearchPending());
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isSearchPending(); }));
    // One character never searches: its search ended at once.
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(backend.requests().size(), 0);
    // The new keys follow the "a" already in the field, so the word searched is "abc". Two keys
    // typed in a row must still give one request per area.
    kit::typeText(page->field(), "bc");
    ASSERT_TRUE(kit::waitUntil([&] { return allAreasAsked(1) && !page->isLoading(); }));
    // Nothing is left to search.
    EXPECT_FALSE(page->isSearchPending());
    // A second look after settling catches a late duplicate search, which would raise the counts
    // to 2.
    kit::settle();
    EXPECT_TRUE(allAreasAsked(1));
    EXPECT_EQ(backend.requests("GET", "/c/clients").first().queryValue("q"), "abc");
    // The whole query is compared, since the areas filter differently: clients take status=active
    // where products take active=1.
    EXPECT_EQ(backend.requests("GET", "/c/clients").first().query, "q=abc&status=active&page=1&per_page=6");
    EXPECT_EQ(backend.requests("GET", "/p/products").first().query, "q=abc&active=1&page=1&per_page=6");
    EXPECT_EQ(page->quotes().size(), 6); // the server gave 30
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), "Dupont SA") != nullptr; }));
    // Six quotes are kept, D-0 to D-5, so D-6 is the first one that must not appear.
    EXPECT_NE(kit::byText(page.get(), "D-5"), nullptr);
    EXPECT_EQ(kit::byText(page.get(), "D-6"), nullptr);
}

TEST_F(GlobalSearchPageTest, AnAnswerOfASupersededSearchIsDropped)
{
    // The answers for "vieux" are held until the newer search is over.
    auto older = std::make_unique<HeldAnswers>();
    // The name returned depends on the word asked, so the client in the list tells which search
    // filled it: "Ancien" for "vieux", "Récent" for anything else.
    const auto answer = [](const RecordedRequest& request) {
        return FakeResponse::json(200, request.queryValue("q") == "vieux" ? R"({"data":[{"id":1,"display_name":"Ancien"}]})"
                                                                           : R"({"data":[{"id":2,"display_name":"Récent"}]})");
    };
    // Holds back the requests for "vieux" alone. Other words are answered at once, so the newer
    // search can end while the older one is still waiting.
    const auto route = [answer](const FakeBackend::Handler& held) {
        return [answer, held](const RecordedRequest& request) { return request.queryValue("q") == "vieux" ? held(request) : answer(request); };
    };
    backend.on("GET", "/c/clients", route(older->hold(answer)));
    auto page = open(QStringLiteral("vieux"));
    // The older request must have reached the server before the next word is submitted, otherwise
    // there would be no late answer to drop.
    ASSERT_TRUE(kit::waitUntil([&] { return older->waiting() == 1; }));
    page->field()->setText(QStringLiteral("neuf"));
    emit page->field()->returnPressed();
    ASSERT_TRUE(kit::waitUntil([&] { return !page->isLoading() && !page->clients().isEmpty(); }));
    older->release(); // the old answer comes last
    // Both conditions are needed: the server has sent the old answer, and the client has no
    // request left under way. Checking earlier could pass merely because the answer had not
    // arrived yet.
    ASSERT_TRUE(kit::waitUntil([&] { return older->answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle(5);
    ASSERT_EQ(page->clients().size(), 1);
    EXPECT_EQ(page->clients().first().displayName, "Récent");

    // A text too short drops what is under way and empties the lists.
    older = std::make_unique<HeldAnswers>();
    // The assignment above destroyed the first holder, so the route is registered again with a
    // handler from the new one.
    backend.on("GET", "/c/clients", route(older->hold(answer)));
    page->field()->setText(QStringLiteral("vieux"));
    emit page->field()->returnPressed();
    page->field()->setText(QStringLiteral("v"));
    emit page->field()->returnPressed();
    // The request for "vieux" still reaches the server although "v" replaced it at once. What is
    // dropped is its answer, so the test has to release it and wait for it.
    ASSERT_TRUE(kit::waitUntil([&] { return older->waiting() == 1; }));
    older->release();
    ASSERT_TRUE(kit::waitUntil([&] { return older->answered() == 1 && AuthenticatedHttpClient::requestsInFlight() == 0; }));
    kit::settle(5);
    // The list held "Récent" from the earlier search. Empty now means that the short text cleared
    // it and that "Ancien" did not fill it afterwards.
    EXPECT_TRUE(page->clients().isEmpty());
    EXPECT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), "Que cherches-tu ?") != nullptr; }));
}

TEST_F(GlobalSearchPageTest, OneAreaFailingShowsItsErrorBesideTheOthers)
{
    backend.on("GET", "/c/clients", 500, R"({"message":"panne"})");
    auto page = open(QStringLiteral("vis"));
    // An area that fails still counts as finished, so loading ends with one error and two results.
    ASSERT_TRUE(kit::waitUntil([&] { return allAreasAsked(1) && !page->isLoading(); }));
    EXPECT_EQ(page->clientsError(), "panne");
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), "Clients momentanément indisponible.") != nullptr; }));
    EXPECT_EQ(kit::byKey(page.get(), "global-search-clients-all", true), nullptr);
    EXPECT_NE(kit::byKey(page.get(), "global-search-products-all", true), nullptr);
    EXPECT_NE(kit::byText(page.get(), "Vis"), nullptr);

    // Clients still answer 500 from above, so now the three areas fail. The page then shows one
    // general error with a retry button, and a 404 counts as a failure just like a 500.
    backend.on("GET", "/g/quotes", 500, "");
    backend.on("GET", "/p/products", 404, "");
    // Return searches again even though the text has not changed, which brings each count to 2.
    emit page->field()->returnPressed();
    ASSERT_TRUE(kit::waitUntil([&] { return allAreasAsked(2) && !page->isLoading(); }));
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byText(page.get(), "Réessayer") != nullptr; }));
    EXPECT_NE(kit::byText(page.get(), "Recherche indisponible"), nullptr);
    kit::click(kit::byText(page.get(), "Réessayer"));
    EXPECT_TRUE(kit::waitUntil([&] { return allAreasAsked(3); }));
    EXPECT_EQ(backend.requests("GET", "/c/clients").last().queryValue("q"), "vis");
}

TEST_F(GlobalSearchPageTest, ARowOpensItsPageInTheSameNavigator)
{
    TiskrelPageStack stack;
    // The page goes into a real stack because a clicked row is expected to push its page onto the
    // stack that holds the search page.
    auto* page = new GlobalSearchPage(QStringLiteral("dupont"));
    stack.push(page);
    stack.resize(900, 700);
    stack.show();
    ASSERT_TRUE(kit::waitUntil([&] { return kit::byKey(page, "global-search-client-1", true) != nullptr; }));

    // No area has registered the client page: the placeholder, titled with the client.
    kit::click(kit::byKey(page, "global-search-client-1"));
    ASSERT_EQ(stack.count(), 2);
    auto* placeholder = qobject_cast<ModulePlaceholderPage*>(stack.top());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->moduleName(), "Dupont SA");
    // Back on the search page, the same row can be clicked again, this time with a page
    // registered.
    stack.pop();
    kit::settle();

    // Registered: the page of the clients area, by class name, with the client's id.
    PageRegistry::registerPage(QStringLiteral("ClientDetailPage"), [](const PageArgs& args, const PageContext& context) -> QWidget* {
        // A plain widget stands for the client page and keeps the id it received as a property, so
        // the test can read back what the row passed.
        auto* detail = new QWidget(context.parent);
        detail->setObjectName(QStringLiteral("client-detail"));
        detail->setProperty("clientId", args.value(PageArg::id));
        return detail;
    });
    kit::click(kit::byKey(page, "global-search-client-1"));
    // The registry is shared by the whole process, so the entry is removed at once, before an
    // ASSERT can leave the test early. The page was already created during the click.
    PageRegistry::unregisterPage(QStringLiteral("ClientDetailPage"));
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.top()->objectName(), "client-detail");
    EXPECT_EQ(stack.top()->property("clientId").toLongLong(), 1);
}

TEST(GlobalSearchRows, Subtitles)
{
    // A client with no details still gets a subtitle, so the row never shows an empty second line.
    EXPECT_EQ(GlobalSearchPage::_clientSubtitle(ClientItem{}), "Fiche client");
    const ClientItem client = ClientItem::fromJson(Json::parse(
        R"({"email":" a@b.be ","phone_mobile":"  ","phone_fixed":"04 123","addresses":[{"line":"Rue 1","postal_code":"4000","city":"Liège"}]})"));
    // Parts are trimmed and joined with " · ", and the blank mobile number leaves no empty part.
    // Postal code and city form one part, "4000 Liège".
    EXPECT_EQ(GlobalSearchPage::_clientSubtitle(client), "Rue 1 · 4000 Liège · a@b.be · 04 123");
    EXPECT_EQ(GlobalSearchPage::_quoteSubtitle(Json::parse(R"({"status":"draft"})")), "draft");
    // A status made of spaces counts as missing, so the client name stands alone without a
    // separator.
    EXPECT_EQ(GlobalSearchPage::_quoteSubtitle(Json::parse(R"({"client_snapshot":{"display_name":"Lux"},"status":" "})")), "Lux");
    EXPECT_EQ(GlobalSearchPage::_productSubtitle(ProductItem{}), "—");
    // With both codes present, the EAN is shown and the supplier reference is left out.
    EXPECT_EQ(GlobalSearchPage::_productSubtitle(ProductItem::fromJson(Json::parse(R"({"ean":"5400","supplier_reference":"F1"})"))),
              "5400");
}

TEST(FocusSearchField, SubmitsTheTrimmedWord)
{
    FocusSearchField bar(false);
    QStringList asked;
    QObject::connect(&bar, &FocusSearchField::searchRequested, [&](const QString& text) { asked << text; });
    // A blank word emits nothing and leaves the field as it was, whereas a submitted word clears
    // it.
    bar.field()->setText(QStringLiteral("   "));
    bar._search();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(bar.field()->text(), "   ");
    bar.field()->setText(QStringLiteral("  dupont "));
    kit::click(kit::byKey<QToolButton>(&bar, "focus-search-go"));
    // The list collects each emission, so equality also proves that one click emits the signal
    // once.
    EXPECT_EQ(asked, QStringList{"dupont"});
    EXPECT_TRUE(bar.field()->text().isEmpty());
    EXPECT_EQ(FocusSearchField::contentTitle(asked.first()), "Recherche · dupont");
}
