/*
 * Checks the gestion and devis services at the level of single HTTP requests: what is sent, how an
 * answer becomes a result or an error text, and what is said when no answer comes. A table of
 * calls is run against the fake backend and compared with the recorded method, path, query, body
 * and headers. Decoding is tried on hand-made responses without any network, while the other tests
 * use the backend or a bare local socket. The tests of lost and refused connections have no
 * fixture, so they set up their own session and load and unload the configuration themselves.
 */
#include "devis/services/devis_service.h"
#include "gestion/services/gestion_service.h"
#include "gestion_test_support.h"
#include "support/test_write.h"
#include "support/closing_peer.h"

#include "core/http/authenticated_http_client.h"
#include "core/utils/clock.h"

using namespace gestion_test;

namespace {

using Call = std::function<QCoro::Task<void>(const GestionService&, const DevisService&)>;

// One call and the request it has to produce. The call receives both services, so a single table
// covers the two, and it returns a task without a result because the answer doesn't matter here.
struct SentCase {
    const char* name;
    Call call;
    const char* method;
    QString path; // as the server decodes it
    // Compared as it was sent, still percent-encoded, unlike the path. The order of the parameters
    // counts too.
    const char* query;
    QByteArray body;
    // An object under "data" suits most rows. taxRules, quoteTypes, searchClients and stores are
    // given a list instead; quoteTypes, for one, fails on an object, as ResultShapes shows.
    QByteArray answer = R"({"data":{"id":1},"meta":{}})";
};

Json body(const char* text) { return json::parse(QByteArray(text)); }

ListPeriodRange march2024()
{
    // Both ends are midnights, but the queries carry the dates alone, so the last day goes out as
    // to=2024-03-31 without a time.
    return {QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 31), QTime(0, 0))};
}

// The second entry is a string on purpose: list readers have to cope with entries that are not
// objects.
const QByteArray kSearchListBody = R"({"data":[{"id":1},"skip"]})";

// Builds the table afresh on each call. Rows for one operation come in pairs where a rule has two
// sides: bare and full filters, or chantiers with the active flag alone and with a status, where
// the status is sent and active=1 is left out.
QList<SentCase> sentCases()
{
    using K = GestionDocumentKind;
    return {
        {"listDocuments bare", [](auto& g, auto&) { return discard(g.listDocuments(K::orders)); }, "GET", "/g/orders",
         "page=1&per_page=30", ""},
        {"listDocuments full",
         [](auto& g, auto&) {
             // The search text is trimmed and then encoded: " C++ été " becomes
             // C%2B%2B%20%C3%A9t%C3%A9, each plus as %2B so that it is not read as a space. The
             // filters follow in a fixed order, with the client between status and locked, and the
             // page comes last.
             return discard(g.listDocuments(K::deliveryNotes, 3,
                                            {QStringLiteral(" C++ été "), QStringLiteral("draft"), QStringLiteral("1"), march2024()},
                                            QStringLiteral("c-1")));
         },
         "GET", "/g/delivery-notes",
         "q=C%2B%2B%20%C3%A9t%C3%A9&status=draft&client_uuid=c-1&locked=1&from=2024-03-01&to=2024-03-31&page=3&per_page=30", ""},
        {"listDocuments blank search", [](auto& g, auto&) { return discard(g.listDocuments(K::tickets, 1, {QStringLiteral("   ")})); },
         "GET", "/g/tickets", "page=1&per_page=30", ""},
        {"getDocument", [](auto& g, auto&) { return discard(g.getDocument(QStringLiteral("42"))); }, "GET", "/g/orders/42", "", ""},
        // An identifier is one encoded segment: "?" and "#" stay in the path.
        {"getDocument encoded", [](auto& g, auto&) { return discard(g.getDocument(QStringLiteral("7 x?y#z"))); }, "GET",
         "/g/orders/7 x?y#z", "", ""},
        {"documentResponse", [](auto& g, auto&) { return discard(g.documentResponse(K::creditNotes, QStringLiteral("7"))); }, "GET",
         "/g/credit-notes/7", "", ""},
        {"createDocument", [](auto& g, auto&) { return discard(g.createDocument(testWrite(), QStringLiteral("quotes"), body(R"({"title":"Toit","lines":[]})"))); },
         "POST", "/g/quotes", "", R"({"title":"Toit","lines":[]})"},
        {"updateDocument",
         [](auto& g, auto&) { return discard(g.updateDocument(testWrite(), QStringLiteral("invoices"), QStringLiteral("9"), body(R"({"expected_version":2})"))); },
         "PUT", "/g/invoices/9", "", R"({"expected_version":2})"},
        {"issue", [](auto& g, auto&) { return discard(g.issue(testWrite(), QStringLiteral("proformas"), QStringLiteral("5"))); }, "POST",
         "/g/proformas/5/issue", "", ""},
        {"sendPeppol", [](auto& g, auto&) { return discard(g.sendPeppol(testWrite(), QStringLiteral("invoices"), QStringLiteral("9"))); }, "POST",
         "/g/invoices/9/peppol", "", ""},
        {"sendDocumentPostal",
         [](auto& g, auto&) { return discard(g.sendDocumentPostal(testWrite(), K::orders, QStringLiteral("4"), body(R"({"address_key":"a","print_mode":"bw"})"))); },
         "POST", "/g/orders/4/postal", "", R"({"address_key":"a","print_mode":"bw"})"},
        {"recordDocumentPayment",
         [](auto& g, auto&) {
             // The amount is passed and expected as the text "12.00"; turned into a number it
             // would lose its trailing zero.
             return discard(g.recordDocumentPayment(testWrite(), QStringLiteral("credit-notes"), QStringLiteral("9"), body(R"({"method":"cash","amount":"12.00"})")));
         },
         "POST", "/g/credit-notes/9/payments", "", R"({"method":"cash","amount":"12.00"})"},
        {"setOrderStatus", [](auto& g, auto&) { return discard(g.setOrderStatus(testWrite(), QStringLiteral("4"), QStringLiteral("ready"))); }, "POST",
         "/g/orders/4/status", "", R"({"status":"ready"})"},
        {"groupOrders",
         [](auto& g, auto&) { return discard(g.groupOrders(testWrite(), body(R"([1,"2"])"), QStringLiteral("client"), QStringLiteral("2024-03-01"))); },
         "POST", "/g/orders/group", "", R"({"orders":[1,"2"],"mode":"client","period_from":"2024-03-01"})"},
        {"invoiceOrders",
         [](auto& g, auto&) {
             // Unlike the groupOrders row, which gives no end date and sends no period_to, this
             // one sends both ends of the period.
             return discard(g.invoiceOrders(testWrite(), body("[3]"), QStringLiteral("single"), QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31")));
         },
         "POST", "/g/orders/invoice-selection", "", R"({"orders":[3],"mode":"single","period_from":"2024-03-01","period_to":"2024-03-31"})"},
        {"invoiceTicketCustomer",
         [](auto& g, auto&) { return discard(g.invoiceTicketCustomer(testWrite(), QStringLiteral("11"), QStringLiteral("c-9"))); }, "POST",
         "/g/tickets/11/invoice-customer", "", R"({"client_uuid":"c-9"})"},
        {"taxRules", [](auto& g, auto&) { return discard(g.taxRules()); }, "GET", "/g/tax-rules", "", "", kSearchListBody},
        {"quoteTypes", [](auto& g, auto&) { return discard(g.quoteTypes()); }, "GET", "/g/quote-types", "active=1", "", kSearchListBody},
        {"searchClients", [](auto& g, auto&) { return discard(g.searchClients(QStringLiteral(" ab+ "))); }, "GET", "/g/clients/search",
         "q=ab%2B", "", kSearchListBody},
        {"chantiers active", [](auto& g, auto&) { return discard(g.chantiers(2, QStringLiteral(" toit "), {}, true)); }, "GET",
         "/g/chantiers", "q=toit&active=1&page=2", ""},
        {"chantiers status wins", [](auto& g, auto&) { return discard(g.chantiers(1, {}, QStringLiteral("en_cours"), true)); }, "GET",
         "/g/chantiers", "status=en_cours&page=1", ""},
        {"chantier", [](auto& g, auto&) { return discard(g.chantier(QStringLiteral("8"))); }, "GET", "/g/chantiers/8", "", ""},
        {"updateChantierStatus", [](auto& g, auto&) { return discard(g.updateChantierStatus(testWrite(), QStringLiteral("8"), QStringLiteral("termine"))); },
         "PUT", "/g/chantiers/8", "", R"({"status":"termine"})"},
        {"createChantier", [](auto& g, auto&) { return discard(g.createChantier(testWrite(), body(R"({"name":"Toit","client_uuid":"c-1"})"))); }, "POST",
         "/g/chantiers", "", R"({"name":"Toit","client_uuid":"c-1"})"},
        {"sav", [](auto& g, auto&) { return discard(g.sav(QStringLiteral("2024-01-01"), QStringLiteral("kc-1"))); }, "GET", "/g/sav",
         "keycloak_id=kc-1&from=2024-01-01", ""},
        {"sav bare", [](auto& g, auto&) { return discard(g.sav()); }, "GET", "/g/sav", "", ""},
        {"resellersEnabled", [](auto& g, auto&) { return discard(g.resellersEnabled()); }, "GET", "/g/company/features", "", ""},
        {"storeCaisseSettings", [](auto& g, auto&) { return discard(g.storeCaisseSettings(QStringLiteral("s?1"))); }, "GET",
         "/g/caisse/stores/s?1/settings", "", ""},
        {"stores", [](auto& g, auto&) { return discard(g.stores()); }, "GET", "/g/stores", "per_page=100", "", kSearchListBody},
        {"postalPrice", [](auto& g, auto&) { return discard(g.postalPrice(testWrite(), body(R"({"address_key":"k"})"))); }, "POST", "/g/postal/price", "",
         R"({"address_key":"k"})"},
        {"listInvoices bare", [](auto&, auto& d) { return discard(d.listInvoices()); }, "GET", "/g/invoices", "page=1&per_page=30", ""},
        {"listInvoices full",
         [](auto&, auto& d) {
             // Same filters as for documents, without a client. A locked filter of "0" has to be
             // sent as locked=0: it asks for unlocked invoices and is not the same as having no
             // filter.
             return discard(d.listInvoices(2, {QStringLiteral(" F 12 "), QStringLiteral("issued"), QStringLiteral("0"), march2024()}));
         },
         "GET", "/g/invoices", "q=F%2012&status=issued&locked=0&from=2024-03-01&to=2024-03-31&page=2&per_page=30", ""},
    };
}

} // namespace

class GestionServiceTest : public BackendTest {};

TEST_F(GestionServiceTest, EachOperationSendsItsRequest)
{
    // Both services live for the whole table, so a row also shows that nothing from the call
    // before leaks into its request.
    const GestionService gestion;
    const DevisService devis;
    for (const SentCase& c : sentCases()) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // The answer is copied into the handler, which stays registered after this turn of the
        // loop and so must not refer to the row.
        backend.on(QString::fromLatin1(c.method), c.path, [answer = c.answer](const RecordedRequest&) { return reply(200, answer); });
        kit::await(c.call(gestion, devis));
        const auto sent = backend.requests();
        // Exactly one request, and an ASSERT, since the lines below read the first entry. A retry
        // or an extra read would fail here.
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QString::fromLatin1(c.method));
        // The backend hands over the path decoded, so "7 x?y#z" has to match as a whole. Had the
        // question mark gone out unencoded, the rest would have landed in the query.
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].query, QString::fromLatin1(c.query));
        EXPECT_EQ(sent[0].body, c.body);
        // The same two headers on every verb, with a body or without.
        EXPECT_EQ(sent[0].header("accept"), "application/json");
        EXPECT_EQ(sent[0].header("content-type"), "application/json; charset=utf-8");
        // Token and company come from the session of the base fixture, not from the call; no
        // operation in the table passes them.
        EXPECT_EQ(sent[0].header("authorization"), "Bearer test-token");
        EXPECT_EQ(sent[0].header("x-vortan-company-slug"), "acme");
    }
}

TEST_F(GestionServiceTest, DocumentPdfGoesThroughTheWorkspaceFile)
{
    // Three tickets and orders for three outcomes: a real PDF, a page of HTML sent with status
    // 200, and an error in JSON. The second matters most, as its status alone would let it pass
    // for a document.
    backend.on("GET", "/g/tickets/3/pdf", [](const RecordedRequest&) { return reply(200, "%PDF-1.7\n%…", "application/pdf"); });
    backend.on("GET", "/g/orders/4/pdf", [](const RecordedRequest&) { return reply(200, "<html>pas un pdf</html>", "text/html"); });
    backend.on("GET", "/g/orders/5/pdf", [](const RecordedRequest&) { return reply(404, R"({"errors":{"id":["Inconnu","x"]}})"); });
    const GestionService gestion;
    // The bytes come back untouched, including those after the first line that are not ASCII.
    EXPECT_EQ(kit::await(gestion.documentPdf(GestionDocumentKind::tickets, QStringLiteral("3"))), QByteArray("%PDF-1.7\n%…"));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1);
    // A file request differs from the JSON ones: it accepts application/pdf and declares no
    // content type, whereas in the table above even a plain GET declares one.
    EXPECT_EQ(sent[0].header("accept"), "application/pdf");
    EXPECT_FALSE(sent[0].hasHeader("content-type"));
    // outcome() turns a call into a text, "ok" with the JSON or "fails" with the message. The
    // bytes are not JSON, so their size is wrapped to give the lambda something to return.
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.documentPdf(GestionDocumentKind::orders, QStringLiteral("4"))).size()); }),
              "fails Le serveur n’a pas renvoyé un PDF valide.");
    // The workspace client's error texts: every line of "errors".
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.documentPdf(GestionDocumentKind::orders, QStringLiteral("5"))).size()); }),
              "fails Inconnu\nx");
}

TEST_F(GestionServiceTest, BaseLosesOneTrailingSlashOnly)
{
    // Both spellings are answered, so that the recorded paths decide the test and not an
    // unregistered address.
    backend.on("GET", "/g//tax-rules", 200, kSearchListBody);
    backend.on("GET", "/g/tax-rules", 200, kSearchListBody);
    const GestionService gestion;
    kit::await(gestion.taxRules());
    // The same service object is used on purpose: the new base counts at the next call, so it is
    // not fixed when the service is built. One slash of "/g//" is dropped and the path adds its
    // own, giving "/g//tax-rules".
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g//\n").arg(backend.baseUrl()));
    kit::await(gestion.taxRules());
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/g/tax-rules");
    EXPECT_EQ(sent[1].path, "/g//tax-rules");
}

TEST_F(GestionServiceTest, ShortClientSearchSendsNothing)
{
    const GestionService gestion;
    // The length is judged after trimming: " a " is one character and gives an empty list at once.
    // In the table above " ab+ " is long enough and is sent.
    EXPECT_TRUE(kit::await(gestion.searchClients(QStringLiteral(" a "))).isEmpty());
    EXPECT_TRUE(kit::await(gestion.searchClients(QString())).isEmpty());
    // An empty result could also come from the server, so the absence of any request is what
    // proves the point.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST(GestionDecode, AnswersToResultOrText)
{
    // One raw response and the text expected from outcome().
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString expected;
    };
    // In Latin-1 the ô and the é are single bytes, which is not valid UTF-8. The two 502 rows that
    // use this text show that it is still read correctly, with a text/plain type and with no type
    // at all.
    const QByteArray latin1 = QStringLiteral("Passerelle indisponible côté serveur").toLatin1();
    // For a 403 the text names the permission if there is one and ignores "errors" and "message".
    // Otherwise the first entry of "errors" wins, then "message", then a text with the status; a
    // null entry is passed over, and an entry that is not text is shown as JSON. An HTML page is
    // not quoted to the user. On success an empty body or null gives {}, a list or a number fails,
    // and plain text is wrapped as "message".
    const QList<Case> cases = {
        {403, R"({"permission":"gestion.documents.manage","errors":{"a":["x"]},"message":"m"})", "application/json",
         "fails Accès refusé par Gestion (permission gestion.documents.manage)."},
        {403, "", "application/json", "fails Accès refusé par Gestion."},
        {403, R"({"permission":null,"message":"m"})", "application/json", "fails Accès refusé par Gestion."},
        {403, "<html><body>Forbidden</body></html>", "text/html", "fails Accès refusé par Gestion."},
        {422, R"({"errors":{"email":["Adresse invalide","Trop longue"],"nom":["Requis"]},"message":"Données invalides"})", "application/json",
         "fails Adresse invalide"},
        {422, R"({"errors":{},"message":"Données invalides"})", "application/json", "fails Données invalides"},
        {422, R"({"errors":{"email":[null]},"message":"Données invalides"})", "application/json", "fails Données invalides"},
        {422, R"({"errors":{"email":[{"code":7}]}})", "application/json", R"(fails {"code":7})"},
        {422, R"({"message":12})", "application/json", "fails 12"},
        {422, "{}", "application/json", "fails Gestion API 422."},
        {500, "<html><body>Panne</body></html>", "text/html",
         "fails Le serveur a rencontré une erreur (500). Réessayez plus tard."},
        {502, latin1, "text/plain", "fails Passerelle indisponible côté serveur"},
        {502, latin1, "", "fails Passerelle indisponible côté serveur"},
        {200, QStringLiteral(R"({"nom":"Éric"})").toUtf8(), "application/json", R"(ok {"nom":"Éric"})"},
        {200, QStringLiteral(R"({"nom":"Éric"})").toLatin1(), "application/json; charset=ISO-8859-1", R"(ok {"nom":"Éric"})"},
        {200, "", "application/json", "ok {}"},
        {200, "null", "application/json", "ok {}"},
        {200, "[1,2]", "application/json", "fails Réponse Gestion API invalide."},
        {200, "42", "application/json", "fails Réponse Gestion API invalide."},
        {204, "", "", "ok {}"},
        {200, "OK", "text/plain", R"(ok {"message":"OK"})"},
    };
    // Calls the decoder directly, so neither session nor backend is needed. The status and body
    // are printed on failure because the rows have no names.
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { return GestionService::_decode(response(c.status, c.body, c.contentType)); }), c.expected)
            << c.status << " " << c.body.toStdString();
}

TEST_F(GestionServiceTest, ResultShapes)
{
    const GestionService gestion;
    // Registers one answer for one path. The lambda inside copies its values, as it is called
    // after this helper has returned.
    const auto answerWith = [this](const char* method, const char* path, int status, QByteArray body, QByteArray type = "application/json") {
        backend.on(method, path, [=](const RecordedRequest&) { return reply(status, body, type); });
    };
    // A success that is not JSON saved nothing, whatever shape the operation reads.
    answerWith("POST", "/g/quotes", 201, "Document créé", "text/plain; charset=utf-8");
    // The decoder alone would wrap this text as {"message":…} and look like a success. A write
    // must not take that for a saved document, so the operation has to refuse it.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.createDocument(testWrite(), QStringLiteral("quotes"), Json::object())); }),
              "fails Réponse inattendue du serveur.");
    answerWith("POST", "/g/orders/group", 200, "<html>proxy</html>", "text/html");
    EXPECT_EQ(outcome([&] { return kit::await(gestion.groupOrders(testWrite(), Json::array(), QStringLiteral("client"))); }),
              "fails Réponse inattendue du serveur.");
    // Even a bare "OK" with status 200 doesn't count as a sent document, because it is not JSON.
    answerWith("POST", "/g/invoices/9/peppol", 200, "OK", "text/plain");
    EXPECT_EQ(outcome([&] { return kit::await(gestion.sendPeppol(testWrite(), QStringLiteral("invoices"), QStringLiteral("9"))); }),
              "fails Réponse inattendue du serveur.");

    answerWith("PUT", "/g/invoices/1", 200, R"({"data":{"id":1,"status":"draft"},"meta":{}})");
    // The record under "data" is unwrapped and "meta" is dropped.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.updateDocument(testWrite(), QStringLiteral("invoices"), QStringLiteral("1"), Json::object())); }),
              R"(ok {"id":1,"status":"draft"})");
    answerWith("PUT", "/g/invoices/2", 200, R"({"id":2,"data":null})");
    // With "data" null there is nothing to unwrap, and the whole answer is returned as it stands,
    // "data" included.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.updateDocument(testWrite(), QStringLiteral("invoices"), QStringLiteral("2"), Json::object())); }),
              R"(ok {"id":2,"data":null})");
    answerWith("PUT", "/g/invoices/3", 200, R"({"data":[1]})");
    // A list under "data" is neither a record nor absent, so it fails and doesn't fall back to the
    // whole answer.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.updateDocument(testWrite(), QStringLiteral("invoices"), QStringLiteral("3"), Json::object())); }),
              "fails Réponse Gestion API invalide.");
    answerWith("GET", "/g/chantiers/1", 200, R"({"id":1})");
    // Stricter than updateDocument: a site has to come under "data", and a bare record is refused.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.chantier(QStringLiteral("1"))); }), "fails Réponse Gestion API invalide.");
    answerWith("GET", "/g/caisse/stores/u/settings", 200, R"({"data":null})");
    // More lenient again: null settings are read as an empty object, so the caller gets {} and no
    // error.
    EXPECT_EQ(outcome([&] { return kit::await(gestion.storeCaisseSettings(QStringLiteral("u"))); }), "ok {}");
    answerWith("GET", "/g/tax-rules", 200, R"({"data":[{"id":"a"},3,null,{"id":"b"}]})");
    // Four entries, two kept: the number and the null are dropped without failing the list.
    EXPECT_EQ(kit::await(gestion.taxRules()).size(), 2);
    answerWith("GET", "/g/stores", 200, R"({"meta":{}})");
    // A missing "data" is an empty list, whereas an object in its place, in the quote types below,
    // is an error.
    EXPECT_TRUE(kit::await(gestion.stores()).isEmpty());
    answerWith("GET", "/g/quote-types", 200, R"({"data":{"id":1}})");
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.quoteTypes()).size()); }), "fails Réponse Gestion API invalide.");
    answerWith("POST", "/g/orders/4/status", 422, R"({"message":"Statut refusé"})");
    // setOrderStatus gives no result, so the lambda returns an empty Json just to fit outcome();
    // what is checked is the refusal's text.
    EXPECT_EQ(outcome([&] {
                  kit::await(gestion.setOrderStatus(testWrite(), QStringLiteral("4"), QStringLiteral("x")));
                  return Json();
              }),
              "fails Statut refusé");
}

TEST_F(GestionServiceTest, ResellersFlagNeverFails)
{
    // Replaces the answer and asks through a service built anew each time, so no earlier flag can
    // be carried over from one line to the next.
    const auto features = [this](int status, QByteArray body) {
        backend.on("GET", "/g/company/features", [=](const RecordedRequest&) { return reply(status, body); });
        return kit::await(GestionService(AuthenticatedHttpClient()).resellersEnabled());
    };
    // The one answer that turns the flag off: a success with the boolean false under "data".
    EXPECT_FALSE(features(200, R"({"data":{"resellers":false}})"));
    // The text "false" and the number 0 are not the boolean, so they leave the flag on, as do a
    // flag outside "data" and a list.
    EXPECT_TRUE(features(200, R"({"data":{"resellers":"false"}})"));
    EXPECT_TRUE(features(200, R"({"data":{"resellers":0}})"));
    EXPECT_TRUE(features(200, R"({"resellers":false})"));
    EXPECT_TRUE(features(200, "[]"));
    // A failed request is not believed even when its body says false, and it throws nothing: the
    // flag falls back to on.
    EXPECT_TRUE(features(500, R"({"data":{"resellers":false}})"));
    EXPECT_TRUE(features(403, ""));
}

TEST_F(GestionServiceTest, PeppolDocumentsOfAClient)
{
    // The invoices are held at the fake: a second request sent meanwhile would be seen.
    HeldAnswers invoices;
    // i2 has no issue date but a document date, which has to take its place in the sorting; the
    // bare string has to be left out of the result.
    backend.on("GET", "/g/invoices", invoices.hold(reply(200, R"({"data":[{"id":"i1","issued_at":"2024-03-01"},
            {"id":"i2","issued_at":null,"document_date":"2024-05-01"},"skip"]})")));
    backend.on("GET", "/g/credit-notes", 200, R"({"data":[{"id":"c1","issued_at":"2024-04-01T10:00:00Z"},{"id":"c2"}]})");
    const GestionService gestion;
    // The task starts running as soon as it is called, so the first request goes out before
    // anything awaits it. That lets the test look at the state in between.
    QCoro::Task<QList<Json>> asking = gestion.clientPeppolDocuments(QStringLiteral("c-1"));
    ASSERT_TRUE(kit::waitUntil([&] { return invoices.waiting() == 1; }));
    kit::settle();
    // With the invoices still held, one request in flight and no credit notes asked for shows that
    // the two reads run in sequence.
    EXPECT_EQ(AuthenticatedHttpClient::requestsInFlight(), 1);
    EXPECT_EQ(backend.count("GET", "/g/credit-notes"), 0);
    invoices.release();
    // The task is moved into await, which consumes it; by now the held answer is released and the
    // second read can follow.
    const QList<Json> documents = kit::await(std::move(asking));
    QStringList ids;
    for (const Json& document : documents)
        ids << json::text(document, "id");
    // Newest first; one without a date has no text to sort by and comes last
    // (the text "null" once put it first).
    EXPECT_EQ(ids, QStringList({"i2", "c1", "i1", "c2"}));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/g/invoices");
    EXPECT_EQ(sent[1].path, "/g/credit-notes");
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.query, "client_uuid=c-1&peppol=1&per_page=30");

    // Either failure fails the whole call.
    backend.on("GET", "/g/credit-notes", 500, R"({"message":"Panne"})");
    // The invoices are still answered with success here, so the error comes from the credit notes
    // alone, and no partial list is returned.
    EXPECT_EQ(outcome([&] { return Json(kit::await(gestion.clientPeppolDocuments(QStringLiteral("c-1"))).size()); }),
              "fails Panne");
}

TEST_F(GestionServiceTest, BothServicesHandOutAWorkspace)
{
    // The first request is refused as unauthorised and the next is accepted, so the first call has
    // to renew the token and ask again.
    backend.onSequence("GET", "/g/quotes/1", {reply(401, ""), reply(200, R"({"ok":true})")});
    session.nextRefreshGives(QStringLiteral("renewed"));
    const GestionService gestion;
    const DevisService devis;
    EXPECT_EQ(kit::await(gestion.workspace().get(ApiPath("/quotes").id(QStringLiteral("1")))), body(R"({"ok":true})"));
    EXPECT_EQ(kit::await(devis.workspace().get(ApiPath("/quotes").id(QStringLiteral("1")))), body(R"({"ok":true})"));
    const auto sent = backend.requests();
    // Two requests for the first service and one for the second: the second starts with the
    // renewed token, so the renewal is shared through the session and not kept in one service.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].header("authorization"), "Bearer renewed");
    EXPECT_EQ(sent[2].header("authorization"), "Bearer renewed");
}

// Every write of the management backend goes out once: a connection closed
// before the answer, or an answer that never comes, is not sent again by the
// network layer, and the user is told to look before trying again.
TEST(GestionWrites, AWriteWhoseAnswerIsLostIsSentOnceAndSaysSo)
{
    // There is no fixture here, so the test needs a session of its own for as long as the calls
    // run.
    TestSession session;
    using namespace std::chrono_literals;
    // Only the unanswered case waits for this limit; 300 ms keeps it short, and the former value
    // returns at the end of the test.
    const ScopedTunable shortHead(AuthenticatedHttpClient::kResponseHeadLimit, 300ms);
    const struct {
        const char* name;
        // True: the peer takes the request and says nothing. False: it closes the connection
        // without answering.
        bool silent;
        QByteArray method;
        std::function<QCoro::Task<void>(const GestionService&)> call;
    } cases[] = {
        {"POST closed", false, "POST", [](auto& g) { return discard(g.createDocument(testWrite(), QStringLiteral("quotes"), Json::object())); }},
        {"PUT closed", false, "PUT", [](auto& g) { return discard(g.updateDocument(testWrite(), QStringLiteral("invoices"), QStringLiteral("9"), Json::object())); }},
        {"bodiless POST closed", false, "POST", [](auto& g) { return discard(g.issue(testWrite(), QStringLiteral("proformas"), QStringLiteral("5"))); }},
        {"POST unanswered", true, "POST",
         [](auto& g) { return discard(g.recordDocumentPayment(testWrite(), QStringLiteral("invoices"), QStringLiteral("9"), Json{{"amount", "58.90"}})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case, so its list of requests starts empty and the address has to be
        // loaded again.
        ClosingPeer peer(c.silent);
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/\n").arg(peer.base()));
        const GestionService gestion;
        std::exception_ptr failure;
        try {
            kit::await(c.call(gestion));
        } catch (...) {
            // The exception is kept and not examined here, since it is asked two things below:
            // whether the outcome is unknown, and which text the user sees.
            failure = std::current_exception();
        }
        // Done before the ASSERT, which may leave the test at once; otherwise the configuration
        // would stay loaded for the tests that follow.
        AppConfig::unload();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(isOutcomeUnknown(failure));
        EXPECT_EQ(settingsError(failure), outcomeUnknownMessage());
        // Comparing the whole list checks the method and the number together: a request sent again
        // would add a second entry.
        EXPECT_EQ(peer.requests, QList<QByteArray>{c.method});
    }
}

// A write refused at the door did not take place: the plain connection text.
TEST(GestionWrites, ARefusedConnectionIsNoUnknownOutcome)
{
    TestSession session;
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, so
        // nothing listens there any more and the connection is refused before a request can be
        // sent.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=http://127.0.0.1:%1/\n").arg(port));
    const GestionService gestion;
    std::exception_ptr failure;
    try {
        kit::await(gestion.createDocument(testWrite(), QStringLiteral("quotes"), Json::object()));
    } catch (...) {
        failure = std::current_exception();
    }
    AppConfig::unload();
    ASSERT_TRUE(failure);
    // No request reached a server, so telling the user that the outcome is unknown would be wrong;
    // the ordinary connection message is expected.
    EXPECT_FALSE(isOutcomeUnknown(failure));
    EXPECT_EQ(settingsError(failure), AuthenticatedHttpClient::connectionMessage());
}
