/*
 * Checks the HTTP service for the clients API against a fake backend: the requests it sends, and
 * how it turns answers into values or failure texts. Both configured base URLs lead to the same
 * backend, under "/c" and "/g", so the recorded path also shows which base a call used. A test
 * registers its answers first, awaits the service call through kit::await, then reads the recorded
 * requests by index. Failures are compared as text, through a helper that catches the exception.
 */
#include "clients/services/clients_service.h"
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_write.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class ClientsServiceTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the backend already has its URL, while the service
    // meets these addresses only after its own construction. The marker %1 appears twice and a
    // single arg() call fills both.
    void SetUp() override
    {
        // One trailing "/" is removed from each base.
        AppConfig::loadText(QStringLiteral("CLIENTS_API_BASE_URL=%1/c/\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    }
    // The configuration is reached through static calls and so outlives the fixture; unloading it
    // keeps this backend's address from reaching the next test.
    void TearDown() override { AppConfig::unload(); }

    // The index follows the order of recording since the last clearRequests(). Check the number of
    // requests first, and use this only for requests that carry JSON, since an empty body does not
    // parse.
    Json sentBody(int index = 0) const { return Json::parse(backend.requests().at(index).body.toStdString()); }

    // Members are destroyed in reverse order, so the backend declared first outlives the service
    // that talks to it. Keep this order.
    FakeBackend backend;
    TestSession session;
    ClientsService service;
};

// Returns the error text if the call throws, or a marker text if it returns normally. An expected
// failure that does not happen thus shows up as a text mismatch instead of passing unnoticed.
QString clientsFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("<no failure>");
}

// Keys come out in the object's own iteration order, so a test can check which field is first as
// well as which are present.
QStringList sentKeysOf(const Json& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

} // namespace

TEST_F(ClientsServiceTest, ListQueries)
{
    // Both list routes answer, so a row sent down the wrong one still completes and then fails on
    // the path comparison.
    backend.on("GET", "/c/clients", 200, R"({"data":[]})");
    backend.on("GET", "/c/clients/review", 200, R"({"data":[]})");
    struct Case {
        const char* name;
        QString query;
        ClientsService::ListOptions options;
        const char* path;
        // The whole query as sent, still percent-encoded. It is compared as one string, so the
        // order of the parameters counts too.
        const char* sent;
    };
    ClientsService::ListOptions all;
    all.status = QStringLiteral("all");
    all.origin = QStringLiteral("stores");
    all.mainList = true;
    ClientsService::ListOptions resellers;
    resellers.resellersOnly = true;
    // The page and status are set here to show that they are dropped: the review route gets an
    // empty query, even with a search text.
    ClientsService::ListOptions review;
    review.reviewOnly = true;
    review.page = 3;
    review.status = QStringLiteral("active");
    ClientsService::ListOptions active;
    active.status = QStringLiteral("active");
    active.page = 2;
    active.perPage = 6;
    // Rows with default options expect page 1 and 100 per page. Search text is trimmed, and "a+b"
    // must leave as "a%2Bb", because a bare plus in a query is commonly read as a space.
    const Case cases[] = {
        {"blank search sends no q", QStringLiteral("   "), {}, "/c/clients", "page=1&per_page=100"},
        {"all sends no status", QStringLiteral(" Dupont "), all, "/c/clients", "q=Dupont&main_list=1&origin=stores&page=1&per_page=100"},
        {"resellers only", QString(), resellers, "/c/clients", "is_reseller=1&page=1&per_page=100"},
        {"review has no query", QStringLiteral("Dupont"), review, "/c/clients/review", ""},
        {"status and paging", QStringLiteral("a+b"), active, "/c/clients", "q=a%2Bb&status=active&page=2&per_page=6"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Without this, requests from earlier rows would remain and index 0 would not be this
        // row's request.
        backend.clearRequests();
        kit::await(service.list(entry.query, entry.options));
        ASSERT_EQ(backend.requests().size(), 1);
        const RecordedRequest sent = backend.requests()[0];
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.path, entry.path);
        EXPECT_EQ(sent.query, entry.sent);
        EXPECT_EQ(sent.header("accept"), "application/json");
        EXPECT_FALSE(sent.hasHeader("content-type"));
    }
}

TEST_F(ClientsServiceTest, ListAnswers)
{
    backend.on("GET", "/c/clients/review", 200, R"({"data":[{"id":1},"text",{"id":2}]})");
    ClientsService::ListOptions review;
    review.reviewOnly = true;
    review.page = 3;
    // The answer has no "meta", so the page numbers fall back to the requested page, 3. The total
    // falls back to the items kept: "text" is not an object and is skipped, leaving 2 of 3
    // entries.
    const ClientListPage page = kit::await(service.list(QString(), review));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[1].id, 2);
    EXPECT_EQ(page.currentPage, 3);
    EXPECT_EQ(page.lastPage, 3);
    EXPECT_EQ(page.total, 2);

    // An object where the list should be gives no items but no failure, and "meta" is still read.
    // Its numbers are accepted loosely: 2.7 is cut to 2, and the strings "5" and "17" become 5 and
    // 17.
    backend.on("GET", "/c/clients", 200, R"({"data":{"id":1},"meta":{"current_page":2.7,"last_page":"5","total":"17"}})");
    const ClientListPage other = kit::await(service.list(QString()));
    EXPECT_TRUE(other.items.isEmpty());
    EXPECT_EQ(other.currentPage, 2);
    EXPECT_EQ(other.lastPage, 5);
    EXPECT_EQ(other.total, 17);
}

// Needs no fixture: the decoding functions are called statically on hand-made responses, without a
// backend or configuration.
TEST(ClientsServiceDecode, FailureTexts)
{
    struct Case {
        int status;
        const char* body;
        const char* text;
    };
    // Every row must fail, including those with status 200, whose body is not JSON or not an
    // object. "Aucune société" is recognised in any letter case, accented É included, and replaced
    // by a fixed sentence. A usable server message wins over the status text, and a null "message"
    // gives way to "error", trimmed.
    const Case cases[] = {
        {422, R"({"message":"Aucune Société liée"})", "Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur."},
        {422, R"({"message":"AUCUNE SOCIÉTÉ"})", "Aucune société active trouvée dans Tiskrel Vortan pour cet utilisateur."},
        {422, R"({"message":"Le nom est requis."})", "Le nom est requis."},
        {403, "", "Ton compte n’a pas accès aux clients de cette société."},
        {403, R"({"message":"Permission clients manquante"})", "Permission clients manquante"},
        {403, R"({"message":null,"error":" Refus "})", "Refus"},
        // A page is never shown: the status speaks.
        {500, "  <html><body>Panne</body></html>\n", "Erreur Clients API 500."},
        {502, "<!DOCTYPE html><html><body>Bad gateway</body></html>", "Erreur Clients API 502."},
        {503, "Service en maintenance", "Service en maintenance"},
        {500, R"({"detail":"x"})", "Erreur Clients API 500."},
        // Plain text only in the backend's French: English or bare data gives way to the status.
        {502, "Bad Gateway", "Erreur Clients API 502."},
        {500, "Internal Server Error\n", "Erreur Clients API 500."},
        {403, "Forbidden", "Ton compte n’a pas accès aux clients de cette société."},
        {404, "[1,2]", "Erreur Clients API 404."},
        {409, "Ce client existe déjà.", "Ce client existe déjà."},
        {200, "[]", "Réponse Clients API invalide."},
        // A success body that is not JSON: French, not the parser's English.
        {200, "", "Réponse inattendue du serveur."},
        {200, "<html>Connexion au proxy</html>", "Réponse inattendue du serveur."},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.body);
        // HttpResponse is filled by position, with the status first and the body third, so a
        // change in its field order must be followed here.
        EXPECT_EQ(clientsFailure([&] { ClientsService::_decode(HttpResponse{entry.status, {}, entry.body, {}, {}}); }), entry.text);
    }
    // An empty "message" is still a string and ends the search, so "error" is not read; only the
    // null in the table above let it through.
    EXPECT_EQ(ClientsService::_errorMessage(R"({"message":"","error":"x"})"), "");
    EXPECT_EQ(ClientsService::_errorMessage(" texte brut du serveur "), "texte brut du serveur");
    EXPECT_EQ(ClientsService::_errorMessage(" Bad Gateway "), "");
    EXPECT_EQ(ClientsService::_errorMessage(" <html>Panne</html> "), "");
}

TEST_F(ClientsServiceTest, RecordOperations)
{
    // One record serves five routes, since those checks are about the request and the unwrapping
    // of "data".
    const QByteArray record = R"({"data":{"id":42,"display_name":"Dupont"}})";
    backend.on("GET", "/c/clients/42", 200, record);
    backend.on("POST", "/c/clients", 201, record);
    backend.on("PUT", "/c/clients/42", 200, record);
    backend.on("POST", "/c/clients/42/archive", 200, record);
    backend.on("POST", "/c/clients/42/restore", 200, record);
    // The status is a success but "data" is a string, so the call must fail on the shape of the
    // answer.
    backend.on("POST", "/c/clients/42/peppol/verify", 200, R"({"data":"oui"})");

    EXPECT_EQ(kit::await(service.get(42)).displayName, "Dupont");
    EXPECT_EQ(kit::await(service.create(testWrite(), Json{{"type", "entreprise"}})).id, 42);
    kit::await(service.update(testWrite(), 42, Json{{"notes", "x"}}));
    kit::await(service.archive(testWrite(), 42));
    kit::await(service.restore(testWrite(), 42));
    EXPECT_EQ(clientsFailure([&] { kit::await(service.verifyPeppol(testWrite(), 42)); }), "Réponse Clients API invalide.");

    // The indexes below follow the order of the calls above: get, create, update, archive,
    // restore, verify. The failed verify counts too, as its request was sent before the answer was
    // rejected.
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[1].body, R"({"type":"entreprise"})");
    EXPECT_EQ(sent[1].header("content-type"), "application/json");
    EXPECT_EQ(sent[2].body, R"({"notes":"x"})");
    // Archiving posts no body at all, not an empty object, and therefore no content type.
    EXPECT_EQ(sent[3].body, "");
    EXPECT_FALSE(sent[3].hasHeader("content-type"));
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.header("accept"), "application/json");
}

TEST_F(ClientsServiceTest, AddressesAndContactsRouteById)
{
    backend.on("POST", "/c/clients/7/addresses", 201, R"({"data":{"id":70,"city":"Namur"}})");
    backend.on("PUT", "/c/client-addresses/55", 200, R"({"data":{"id":55}})");
    // Archive answers carry no record, here null and further down an empty object, and the calls
    // must still complete without throwing.
    backend.on("POST", "/c/client-addresses/55/archive", 200, R"({"data":null})");
    backend.on("POST", "/c/clients/7/contacts", 201, R"({"data":{"id":80,"name":"Jean"}})");
    backend.on("PUT", "/c/client-contacts/66", 200, R"({"data":[]})");
    backend.on("POST", "/c/client-contacts/66/archive", 200, R"({})");

    // No id is set, so saving creates the address with a POST under client 7.
    ClientAddress fresh;
    fresh.city = QStringLiteral("Namur");
    EXPECT_EQ(kit::await(service.saveAddress(testWrite(), 7, fresh)).id, 70);
    ClientAddress stored = fresh;
    stored.id = 55;
    // The stored address goes to its own record, whatever client is given.
    EXPECT_EQ(kit::await(service.saveAddress(testWrite(), 999, stored)).id, 55);
    kit::await(service.archiveAddress(testWrite(), 55));

    ClientContact contact;
    contact.displayName = QStringLiteral("Jean");
    EXPECT_EQ(kit::await(service.saveContact(testWrite(), 7, contact)).displayName, "Jean");
    // Setting the id turns the next save into a PUT on contact 66, with client 999 ignored. The
    // answer holds a list instead of a record, hence the failure.
    contact.id = 66;
    EXPECT_EQ(clientsFailure([&] { kit::await(service.saveContact(testWrite(), 999, contact)); }), "Réponse Clients API invalide.");
    kit::await(service.archiveContact(testWrite(), 66));

    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[0].body, json::dump(fresh.toJson()));
    // The id of a stored address travels in the path and must stay out of the body.
    EXPECT_FALSE(sentBody(1).contains("id"));
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[2].body, "");
    EXPECT_EQ(sentKeysOf(sentBody(3)).first(), "gender");
    EXPECT_EQ(sent[4].path, "/c/client-contacts/66");
}

TEST_F(ClientsServiceTest, SettingsAndStatistics)
{
    // The answers are used up one per call, in this order: an object is returned as is, null
    // becomes an empty object, and a list is a failure.
    backend.onSequence("GET", "/c/settings",
                       {FakeResponse::json(200, R"({"data":{"show_store_customers":true}})"), FakeResponse::json(200, R"({"data":null})"),
                        FakeResponse::json(200, R"({"data":[1]})")});
    EXPECT_EQ(kit::await(service.settings()), Json::parse(R"({"show_store_customers":true})"));
    EXPECT_EQ(kit::await(service.settings()), Json::object());
    EXPECT_EQ(clientsFailure([&] { kit::await(service.settings()); }), "Réponse Clients API invalide.");

    // The result comes from the server's answer, not from the value sent, and only a JSON true
    // counts. The number 1 gives false, and so does "x", even though true was requested in that
    // last call.
    backend.onSequence("PUT", "/c/settings",
                       {FakeResponse::json(200, R"({"data":{"show_store_customers":true}})"),
                        FakeResponse::json(200, R"({"data":{"show_store_customers":1}})"), FakeResponse::json(200, R"({"data":"x"})")});
    EXPECT_TRUE(kit::await(service.setShowStoreCustomers(testWrite(), true)));
    EXPECT_FALSE(kit::await(service.setShowStoreCustomers(testWrite(), false)));
    EXPECT_FALSE(kit::await(service.setShowStoreCustomers(testWrite(), true)));
    // Filtering by route makes index 1 the second PUT; the earlier GETs are not counted.
    EXPECT_EQ(backend.requests("PUT", "/c/settings")[1].body, R"({"show_store_customers":false})");

    backend.on("GET", "/c/clients/statistics", 200, R"({"data":{"total":3},"meta":{"granularity":"month"}})");
    // Unlike the settings, statistics come back as the whole answer, so "meta" stays available
    // beside "data".
    const Json stats = kit::await(service.statistics(QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"), QStringLiteral("month")));
    EXPECT_EQ(stats["meta"]["granularity"], "month");
    EXPECT_EQ(backend.requests("GET", "/c/clients/statistics")[0].query, "from=2024-01-01&to=2024-12-31&granularity=month");
}

TEST_F(ClientsServiceTest, CompanyLookupAndPeppolSearch)
{
    backend.on("POST", "/c/company-lookup", 200, R"({"data":{"valid":true,"name":"ACME SA","vat_number":"BE0403019261"}})");
    const CompanyLookupResult company = kit::await(service.lookupCompany(testWrite(), QStringLiteral("  BE0403019261 ")));
    EXPECT_TRUE(company.valid);
    EXPECT_EQ(company.name, "ACME SA");
    EXPECT_EQ(backend.requests()[0].body, R"({"vat_number":"BE0403019261"})");

    // One of the four entries survives: those with a blank or missing participant id are dropped,
    // as is the plain string.
    backend.on("POST", "/g/clients/peppol/search", 200,
               R"({"data":[{"participant_id":"0208:0403019261","name":"ACME"},{"participant_id":"  "},{"name":"sans id"},"x"]})");
    // Drops the company lookup request, so that the indexes below start at the first search.
    backend.clearRequests();
    const auto matches =
        kit::await(service.peppolSearch(testWrite(), QStringLiteral("  be "), QStringLiteral("vat"), QStringLiteral("ACME"), QStringLiteral(" BE 0403 ")));
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].participantId, "0208:0403019261");
    kit::await(service.peppolSearch(testWrite(), QStringLiteral("fr"), QStringLiteral("name"), QStringLiteral("  Dupont  "), QStringLiteral("FR1")));
    // An unknown mode is passed on unchanged, but neither the name nor the VAT number goes with
    // it.
    kit::await(service.peppolSearch(testWrite(), QStringLiteral("nl"), QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("y")));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].path, "/g/clients/peppol/search");
    // The country is trimmed and put in capitals, while the VAT number is only trimmed and keeps
    // its inner space. The name is left out in this mode. Comparing text also fixes the key order.
    EXPECT_EQ(sent[0].body, R"({"mode":"vat","country":"BE","vat_number":"BE 0403"})");
    EXPECT_EQ(sent[1].body, R"({"mode":"name","country":"FR","name":"Dupont"})");
    EXPECT_EQ(sent[2].body, R"({"mode":"other","country":"NL"})");

    // A single object is not taken as a match, even with a participant id: anything but a list
    // gives an empty result without failing.
    backend.on("POST", "/g/clients/peppol/search", 200, R"({"data":{"participant_id":"x"}})");
    EXPECT_TRUE(kit::await(service.peppolSearch(testWrite(), QStringLiteral("BE"), QStringLiteral("vat"))).isEmpty());
}

TEST_F(ClientsServiceTest, AddressSuggestionsAndReferences)
{
    backend.on("GET", "/c/address-suggestions", 200, R"({"data":[{"label":"Rue Haute 1, Bruxelles","place_id":"p1"},2]})");
    // Length counts after trimming: "ab" is too short, so the result is empty and no request
    // leaves, as the next check shows.
    EXPECT_TRUE(kit::await(service.suggestAddresses(QStringLiteral("  ab  "))).isEmpty());
    EXPECT_EQ(backend.requests().size(), 0);
    const auto suggestions = kit::await(service.suggestAddresses(QStringLiteral(" rue h ")));
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions[0].placeId, "p1");
    EXPECT_EQ(backend.requests()[0].query, "q=rue%20h");

    backend.on("GET", "/c/address-details", 200, R"({"data":{"label":"Rue Haute 1","city":"Bruxelles","latitude":50.8}})");
    // The id goes out as a query value, not as part of the path, so its slash must come through
    // intact.
    const AddressSuggestion details = kit::await(service.addressDetails(QStringLiteral("p/1")));
    EXPECT_EQ(details.city, "Bruxelles");
    EXPECT_EQ(backend.requests("GET", "/c/address-details")[0].queryValue("place_id"), "p/1");

    // The first answer lacks some lists, and these must come back empty. The second has a list in
    // place of the object, which is a failure.
    backend.onSequence("GET", "/c/client-references",
                       {FakeResponse::json(200, R"({"data":{"address_types":[{"code":"home"}],"payment_terms":[{"code":"30","value":30}]}})"),
                        FakeResponse::json(200, R"({"data":[]})")});
    const ClientReferenceData references = kit::await(service.references());
    EXPECT_EQ(references.addressTypes.size(), 1);
    EXPECT_TRUE(references.vatRates.isEmpty());
    EXPECT_EQ(references.paymentTerms[0].value, 30);
    EXPECT_EQ(clientsFailure([&] { kit::await(service.references()); }), "Réponse Clients API invalide.");
}

TEST_F(ClientsServiceTest, Resellers)
{
    backend.on("GET", "/c/clients", 200, R"({"data":[{"id":3,"is_reseller":true},"x"]})");
    const auto resellers = kit::await(service.resellers());
    ASSERT_EQ(resellers.size(), 1);
    // This call sends its own query, with 200 per page and no page number, unlike the general
    // list.
    EXPECT_EQ(backend.requests()[0].query, "is_reseller=1&per_page=200");

    // Only "resellers" exactly false turns them off; any failure leaves them on.
    struct Case {
        int status;
        const char* body;
        bool enabled;
    };
    // The number 0, a missing key, a list, a server error and unreadable text all leave resellers
    // on.
    const Case cases[] = {
        {200, R"({"data":{"resellers":false}})", false}, {200, R"({"data":{"resellers":0}})", true},
        {200, R"({"data":{}})", true},                   {200, R"({"data":[false]})", true},
        {500, R"({"message":"Panne"})", true},           {200, "pas du json", true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.body);
        // Registered again for each row, so the call that follows gets this row's answer.
        backend.on("GET", "/g/company/features", entry.status, entry.body);
        EXPECT_EQ(kit::await(service.resellersEnabled()), entry.enabled);
    }
    EXPECT_EQ(backend.requests("GET", "/g/company/features")[0].header("accept"), "application/json");

    // Port 1 normally has no listener, so here the connection itself fails instead of bringing
    // back an error status; resellers must still stay on.
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://127.0.0.1:1/g\n"));
    EXPECT_TRUE(kit::await(service.resellersEnabled()));
}
