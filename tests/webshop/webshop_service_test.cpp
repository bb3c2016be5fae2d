/*
 * Checks WebshopService at both ends of a call: the exact request it sends, and the value or error
 * text that comes out of an answer. A shared fixture points the service at a fake backend,
 * outcomeOf reduces a finished call to one string, and only() hands back the recorded request. The
 * last tests need no backend: they call the static decoding functions and the webshop:: helpers
 * directly on literals. Expected texts are compared in full, so a change of wording, spacing or
 * key order in the tested code shows up here.
 */
#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "webshop/services/webshop_service.h"
#include "webshop/services/webshop_vocabulary.h"

#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

HttpResponse webshopAnswer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

// The text a failure shows (settingsError), or "<ok>" with the answer.
template <typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    // The await drives the coroutine to its end and rethrows its failure here. The value is
    // dropped, so "<ok>" says that the call succeeded and nothing about what it returned;
    // WhatComesBack checks values.
    try {
        (void)kit::await(std::move(task));
    } catch (const std::exception& error) {
        return settingsError(error);
    }
    return QStringLiteral("<ok>");
}

class WebshopServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One trailing "/": one "/" before "pilotage".
        AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/api/v1/webshop/\n").arg(backend.baseUrl()));
    }
    void TearDown() override { AppConfig::unload(); }

    // Copies the recorded requests into the member, as the returned reference must outlive this
    // function; it stays valid until the next call replaces the list. With no request recorded,
    // the size check has already failed, and a blank record is added so that first() has an
    // element to return and the caller's comparisons can still run.
    const RecordedRequest& only()
    {
        requests = backend.requests();
        EXPECT_EQ(requests.size(), 1);
        if (requests.isEmpty())
            requests.append(RecordedRequest{});
        return requests.first();
    }

    FakeBackend backend;
    TestSession session;
    WebshopService service;
    QList<RecordedRequest> requests;
};

} // namespace

// Each row pairs a service call with the one request it must cause. The rows share a fixture, so
// the loop has to clear the recorded requests before each call, or only() would count the previous
// row's too.
TEST_F(WebshopServiceTest, EachMethodSendsItsRequest)
{
    using Call = std::function<QString(const WebshopService&)>;
    // Ids come as Json numbers or strings and end up as object keys. A zero quantity is left out
    // and a fraction kept: these three items become {"12":2,"14":1.5} in the manual case.
    const WebshopService::ItemQuantities items{{Json(12), Json(2)}, {Json("13"), Json(0)}, {Json(14), Json(1.5)}};
    // Target and body are compared as raw text, so percent-encoding and the order of query
    // parameters and JSON keys count. In the filtered orders row, "  Dupont +32 " is trimmed and
    // sent as Dupont%20%2B32, because a bare + may be read as a space. A blank search or an absent
    // shop adds no parameter at all.
    const struct {
        const char* name;
        Call call;
        const char* method;
        const char* target; // below the base, raw
        QByteArray body;
        const char* accept;
        const char* shopHeader; // "" when absent
    } cases[] = {
        {"overview", [](const WebshopService& s) { return outcomeOf(s.overview()); }, "GET", "/pilotage/overview", "", "application/json", ""},
        {"orders all", [](const WebshopService& s) { return outcomeOf(s.orders(QStringLiteral("  "), std::nullopt, QString())); }, "GET",
         "/pilotage/orders?page=1", "", "application/json", ""},
        {"orders filtered", [](const WebshopService& s) { return outcomeOf(s.orders(QStringLiteral("  Dupont +32 "), 7, QStringLiteral("sav"))); },
         "GET", "/pilotage/orders?integration_id=7&status=sav&q=Dupont%20%2B32&page=1", "", "application/json", ""},
        {"order", [](const WebshopService& s) { return outcomeOf(s.order(42)); }, "GET", "/pilotage/orders/42", "", "application/json", ""},
        {"stock checks", [](const WebshopService& s) { return outcomeOf(s.stockChecks(3)); }, "GET", "/pilotage/stock-checks?integration_id=3", "",
         "application/json", ""},
        {"stock checked", [](const WebshopService& s) { return outcomeOf(s.stockChecked(testWrite(), 5, std::nullopt)); }, "POST", "/pilotage/stock-checks/5",
         "{}", "application/json", ""},
        {"stock checked 0", [](const WebshopService& s) { return outcomeOf(s.stockChecked(testWrite(), 5, 0)); }, "POST", "/pilotage/stock-checks/5",
         R"({"quantity":0})", "application/json", ""},
        {"photo", [](const WebshopService& s) { return outcomeOf(s.photo(9, 2)); }, "GET", "/pilotage/sav/issues/9/photo?n=2", "", "image/*", ""},
        {"sav active", [](const WebshopService& s) { return outcomeOf(s.savCases(false, std::nullopt)); }, "GET", "/pilotage/sav?scope=active", "",
         "application/json", ""},
        {"sav closed", [](const WebshopService& s) { return outcomeOf(s.savCases(true, 4)); }, "GET", "/pilotage/sav?integration_id=4&scope=closed",
         "", "application/json", ""},
        {"sav stats", [](const WebshopService& s) { return outcomeOf(s.savStats(30, std::nullopt)); }, "GET", "/pilotage/sav/statistiques?days=30",
         "", "application/json", ""},
        {"sav case", [](const WebshopService& s) { return outcomeOf(s.savCase(8)); }, "GET", "/pilotage/sav/8", "", "application/json", ""},
        {"manual form", [](const WebshopService& s) { return outcomeOf(s.manualCaseForm(QStringLiteral(" CMD-1 "), 2)); }, "GET",
         "/pilotage/sav/manuel?integration_id=2&reference=CMD-1", "", "application/json", ""},
        {"manual case",
         [items](const WebshopService& s) {
             // The reference is trimmed before it is sent, and a note of blanks leaves no "note"
             // key in the body.
             return outcomeOf(s.openManualCase(testWrite(), 2, QStringLiteral(" CMD-1 "), QStringLiteral("damaged"), QStringLiteral("refund"), items,
                                               QStringLiteral("  ")));
         },
         "POST", "/pilotage/sav/manuel",
         R"({"integration_id":2,"reference":"CMD-1","reason":"damaged","solution":"refund","items":{"12":2,"14":1.5}})", "application/json", ""},
        {"complaint", [](const WebshopService& s) { return outcomeOf(s.openComplaint(testWrite(), 2, QStringLiteral("R"), QStringLiteral(" Cassé "), false)); },
         "POST", "/pilotage/sav/complaints", R"({"integration_id":2,"reference":"R","note":"Cassé","ignore_deadline":false})",
         "application/json", ""},
        {"customer return",
         [](const WebshopService& s) {
             // Unlike the manual case, nothing is tidied here: the reference keeps its spaces, the
             // zero quantity stays in "items" and the blank note is sent as it is.
             return outcomeOf(s.openCustomerReturn(testWrite(), 2, QStringLiteral(" R "), Json::parse(R"({"12":0,"13":1})"), QStringLiteral(" ")));
         },
         "POST", "/pilotage/sav/retours", R"({"integration_id":2,"reference":" R ","items":{"12":0,"13":1},"note":" "})", "application/json", ""},
        {"withdrawal",
         [](const WebshopService& s) {
             // The single item has quantity 0, so it is dropped, but "items" is still sent as an
             // empty object. A false ignore_deadline and an empty note are left out, whereas
             // openComplaint above sends its false flag.
             return outcomeOf(s.openWithdrawal(testWrite(), 2, QStringLiteral("R"), {{Json(12), Json(0)}}, QString(), false));
         },
         "POST", "/pilotage/sav/retractations", R"({"integration_id":2,"reference":"R","items":{}})", "application/json", ""},
        {"withdrawal late",
         [](const WebshopService& s) {
             return outcomeOf(s.openWithdrawal(testWrite(), 2, QStringLiteral("R"), {{Json(12), Json(1)}}, QStringLiteral("Trop tard"), true));
         },
         "POST", "/pilotage/sav/retractations", R"({"integration_id":2,"reference":"R","ignore_deadline":true,"items":{"12":1},"note":"Trop tard"})",
         "application/json", ""},
        {"resend", [](const WebshopService& s) { return outcomeOf(s.resendEmail(testWrite(), 8)); }, "POST", "/pilotage/sav/8/resend-email", "{}",
         "application/json", ""},
        {"settle", [](const WebshopService& s) { return outcomeOf(s.settle(testWrite(), 8)); }, "POST", "/pilotage/sav/8/settle", "{}", "application/json", ""},
        {"refund paid", [](const WebshopService& s) { return outcomeOf(s.refundPaid(testWrite(), 8)); }, "POST", "/pilotage/sav/8/refund-paid", "{}",
         "application/json", ""},
        {"bank transfer", [](const WebshopService& s) { return outcomeOf(s.refundByBankTransfer(testWrite(), 8)); }, "POST",
         "/pilotage/sav/8/refund-bank-transfer", "{}", "application/json", ""},
        {"platform refund", [](const WebshopService& s) { return outcomeOf(s.platformRefund(testWrite(), 8)); }, "POST", "/pilotage/sav/8/platform-refund",
         "{}", "application/json", ""},
        {"decide", [](const WebshopService& s) { return outcomeOf(s.decide(testWrite(), 8, QStringLiteral("refund"), QStringLiteral("  "))); }, "POST",
         "/pilotage/sav/8/decision", R"({"resolution":"refund"})", "application/json", ""},
        {"review", [](const WebshopService& s) { return outcomeOf(s.review(testWrite(), 8, QStringLiteral("accept"), QStringLiteral(" OK "), QStringLiteral("replace"))); },
         "POST", "/pilotage/sav/8/review", R"({"decision":"accept","resolution":"replace","message":"OK"})", "application/json", ""},
        {"receive return", [](const WebshopService& s) { return outcomeOf(s.receiveReturn(testWrite(), 8, Json::parse(R"({"lines":[]})"))); }, "POST",
         "/pilotage/sav/8/return-received", R"({"lines":[]})", "application/json", ""},
        {"cancel issue", [](const WebshopService& s) { return outcomeOf(s.cancelIssue(testWrite(), 9)); }, "POST", "/pilotage/sav/issues/9/cancel", "{}",
         "application/json", ""},
        {"admin get", [](const WebshopService& s) {
             // The shop number travels twice here, as integration_id in the query and as the
             // x-webshop-integration header. Rows such as the return view send the header alone.
             return outcomeOf(s.synchronisations(3));
         },
         "GET", "/admin/synchronisations?integration_id=3", "", "application/json", "3"},
        {"admin post", [](const WebshopService& s) { return outcomeOf(s.admin(testWrite(), "POST", QStringLiteral("/sav/8/retour/annuler"), 3, Json::object())); },
         "POST", "/admin/sav/8/retour/annuler", "{}", "application/json", "3"},
        {"admin no shop", [](const WebshopService& s) { return outcomeOf(s.admin(testWrite(), "DELETE", QStringLiteral("/x"), std::nullopt)); }, "DELETE",
         "/admin/x", "", "application/json", ""},
        {"return view", [](const WebshopService& s) { return outcomeOf(s.returnView(8, 3)); }, "GET", "/admin/sav/8", "", "application/json", "3"},
        {"cancel return", [](const WebshopService& s) { return outcomeOf(s.cancelReturn(testWrite(), 8, 3)); }, "POST", "/admin/sav/8/retour/annuler", "{}",
         "application/json", "3"},
        {"withdrawal form", [](const WebshopService& s) { return outcomeOf(s.sendWithdrawalForm(testWrite(), 8, 3)); }, "POST",
         "/admin/sav/8/retour/formulaire", "{}", "application/json", "3"},
        {"return label made", [](const WebshopService& s) { return outcomeOf(s.createReturnLabel(testWrite(), 8, 3)); }, "POST",
         "/admin/sav/8/retour/etiquette", "{}", "application/json", "3"},
        {"bank details", [](const WebshopService& s) { return outcomeOf(s.askBankDetailsAgain(testWrite(), 8, 3)); }, "POST", "/admin/sav/8/email-banque", "{}",
         "application/json", "3"},
        {"return items", [](const WebshopService& s) { return outcomeOf(s.expectReturnItems(testWrite(), 8, 3, Json::parse(R"({"items":{"11":0}})"))); },
         "POST", "/admin/sav/8/retour/articles", R"({"items":{"11":0}})", "application/json", "3"},
        {"sync started", [](const WebshopService& s) { return outcomeOf(s.startSynchronisation(testWrite(), 3, Json::parse(R"({"scopes":[]})"))); }, "POST",
         "/admin/synchronisations", R"({"scopes":[]})", "application/json", "3"},
        {"sync status", [](const WebshopService& s) { return outcomeOf(s.synchronisationStatus(3, 12)); }, "GET",
         "/admin/synchronisations/12/statut", "", "application/json", "3"},
        {"syncs", [](const WebshopService& s) { return outcomeOf(s.synchronisations(3)); }, "GET", "/admin/synchronisations?integration_id=3", "",
         "application/json", "3"},
        {"delivery note", [](const WebshopService& s) { return outcomeOf(s.deliveryNote(42, 3)); }, "GET", "/admin/commandes/42/bon-de-livraison",
         "", "application/pdf", "3"},
        {"return label", [](const WebshopService& s) { return outcomeOf(s.returnLabel(8, std::nullopt)); }, "GET", "/admin/sav/8/retour/etiquette",
         "", "application/pdf", ""},
    };
    // The star covers the paths below the prefix, so a wrong target there still gets an answer and
    // is reported by the comparison of targets in the loop.
    backend.on("GET", "/api/v1/webshop/*", [](const RecordedRequest&) { return FakeResponse::json(200, R"({"data":{"id":1}})"); });
    backend.on("POST", "/api/v1/webshop/*", [](const RecordedRequest&) { return FakeResponse::json(200, R"({"data":{"id":1}})"); });
    backend.on("DELETE", "/api/v1/webshop/*", [](const RecordedRequest&) { return FakeResponse::json(200, "{}"); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        // A list method reads no list in {"data": {...}}: only the request matters here.
        (void)c.call(service);
        const RecordedRequest& sent = only();
        EXPECT_EQ(sent.method, QString::fromLatin1(c.method));
        EXPECT_EQ(sent.target, QStringLiteral("/api/v1/webshop") + QString::fromLatin1(c.target));
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.header("accept"), QString::fromLatin1(c.accept));
        // The JSON content type goes with the JSON accept header, even on a GET with an empty
        // body; the image and PDF rows must send no content type.
        const bool json = QByteArray(c.accept) == "application/json";
        EXPECT_EQ(sent.header("content-type"), json ? QStringLiteral("application/json; charset=utf-8") : QString());
        // header() gives an empty text for an absent header, so the comparison below couldn't tell
        // absent from empty; hasHeader settles it for the rows without a shop.
        EXPECT_EQ(sent.hasHeader("x-webshop-integration"), QByteArray(c.shopHeader) != "");
        EXPECT_EQ(sent.header("x-webshop-integration"), QString::fromLatin1(c.shopHeader));
        EXPECT_EQ(sent.header("authorization"), QStringLiteral("Bearer test-token"));
    }
}

// The texts follow an order of precedence. On a 422 the first text under "errors" wins over
// "message"; on a 403 "errors" is ignored and "message" is shown. Without a usable message a fixed
// text stands in, such as "Webshop API 500." for a 500. An HTML body isn't shown, whereas the
// plain text of a 500 is. A 200 fails too when its body has the wrong shape, but an empty body or
// null counts as success.
TEST_F(WebshopServiceTest, AnswersAndFailures)
{
    // In the row with two texts, "quantity" stands before "b" in the body and its text is the one
    // expected, so the first error is taken in the order of the body, which a map sorted by key
    // would lose.
    const struct {
        const char* name;
        bool post; // stockChecked, else overview
        int status;
        QByteArray body;
        QByteArray contentType;
        const char* expected;
    } cases[] = {
        {"403 with a message", false, 403, R"({"message":"Boutique fermée.","errors":{"a":["ignored"]}})", "application/json", "Boutique fermée."},
        {"403 empty", false, 403, "", "application/json", "Accès refusé par Webshop."},
        // A blank message is no text to show: the fixed texts stand in.
        {"403 blank message", false, 403, R"({"message":"  "})", "application/json", "Accès refusé par Webshop."},
        {"500 blank message", true, 500, R"({"message":""})", "application/json", "Webshop API 500."},
        {"403 page", false, 403, "<html><body>Forbidden</body></html>", "text/html", "Accès refusé."},
        {"422 two texts", true, 422, R"({"message":"Données invalides.","errors":{"quantity":["Trop grand.","Entier."],"b":["x"]}})",
         "application/json", "Trop grand."},
        {"422 message only", true, 422, R"({"message":"Données invalides.","errors":{}})", "application/json", "Données invalides."},
        {"500 empty", false, 500, "", "application/json", "Webshop API 500."},
        {"500 text", true, 500, "Passerelle en panne", "text/plain", "Passerelle en panne"},
        {"502 page", false, 502, "<!DOCTYPE html><html>Bad gateway</html>", "text/html", "Le serveur a rencontré une erreur (502). Réessayez plus tard."},
        {"200 empty", false, 200, "", "application/json", "<ok>"},
        {"200 null", false, 200, "null", "application/json", "<ok>"},
        {"200 list", false, 200, "[1,2]", "application/json", "Réponse inattendue du serveur."},
        {"200 data not a list", false, 200, R"({"data":{"id":1}})", "application/json", "Réponse inattendue du serveur."},
        // A portal's page on a read is no data: it fails rather than list nothing.
        {"200 page on a read", false, 200, "<html><body>Connexion au portail</body></html>", "text/html", "Réponse inattendue du serveur."},
        // ...nor is a text on a write a record of it.
        {"200 text on a write", true, 200, "Enregistré", "text/plain", "Réponse inattendue du serveur."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResponse response = FakeResponse::json(c.status, c.body);
        response.contentType = c.contentType;
        // The rows reuse two fixed paths, so the newest answer must be the one served. The lambda
        // holds its own copy of the response, as the local one ends with the row.
        backend.on(c.post ? "POST" : "GET", c.post ? "/api/v1/webshop/pilotage/stock-checks/5" : "/api/v1/webshop/pilotage/overview",
                   [response](const RecordedRequest&) { return response; });
        const QString outcome = c.post ? outcomeOf(service.stockChecked(testWrite(), 5, std::nullopt)) : outcomeOf(service.overview());
        EXPECT_EQ(outcome, QString::fromUtf8(c.expected));
    }
    // The failure's own text, as screens show it.
    backend.on("GET", "/api/v1/webshop/pilotage/overview", 500, "");
    // outcomeOf goes through settingsError, so the exception is caught by hand here to reach
    // errorText instead. ADD_FAILURE covers the case in which nothing is thrown, which would
    // otherwise pass unnoticed.
    try {
        (void)kit::await(service.overview());
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& error) {
        EXPECT_EQ(errorText(error), QStringLiteral("Webshop API 500."));
    }
}

TEST_F(WebshopServiceTest, WhatComesBack)
{
    // Of five elements the two objects survive, in their order; the number, the string and the
    // null are skipped without failing the whole list. So rows[1] is the object with id 2, fifth
    // in the answer.
    backend.on("GET", "/api/v1/webshop/pilotage/overview", 200, R"({"data":[{"id":1,"name":"A"},7,"x",null,{"id":2}]})");
    const QList<Json> rows = kit::await(service.overview());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(json::text(rows[0], "name"), QStringLiteral("A"));
    EXPECT_EQ(json::textOf(json::at(rows[1], "id")), QStringLiteral("2"));

    // An empty body and a null "data" both mean that there is nothing to list. An object under
    // "data" is another matter: AnswersAndFailures expects an error for it.
    backend.on("GET", "/api/v1/webshop/pilotage/orders", 200, "");
    EXPECT_TRUE(kit::await(service.orders({}, std::nullopt, {})).empty());
    backend.on("GET", "/api/v1/webshop/pilotage/stock-checks", 200, R"({"data":null})");
    EXPECT_TRUE(kit::await(service.stockChecks(std::nullopt)).isEmpty());

    // A method that expects a "data" object fails without one.
    backend.on("GET", "/api/v1/webshop/pilotage/orders/1", 200, R"({"data":[1]})");
    EXPECT_EQ(outcomeOf(service.order(1)), QStringLiteral("Réponse inattendue du serveur."));
    // A 201 is a success and its body a valid object, yet the call fails for want of "data".
    backend.on("POST", "/api/v1/webshop/pilotage/sav/complaints", 201, R"({"message":"ok"})");
    EXPECT_EQ(outcomeOf(service.openComplaint(testWrite(), 1, QStringLiteral("R"), {}, true)), QStringLiteral("Réponse inattendue du serveur."));

    // Photos: 200 gives the bytes; any other status its own text, whatever the body says.
    backend.on("GET", "/api/v1/webshop/pilotage/sav/issues/9/photo", [](const RecordedRequest& request) {
        // Photo 1 gets a 200, any other number a 404 whose JSON message must not surface: the text
        // expected below is built from the status, without "Perdue".
        FakeResponse response = FakeResponse::json(request.queryValue("n") == "1" ? 200 : 404, request.queryValue("n") == "1" ? "PNG" : R"({"message":"Perdue"})");
        response.contentType = "image/png";
        return response;
    });
    EXPECT_EQ(kit::await(service.photo(9, 1)), QByteArray("PNG"));
    EXPECT_EQ(outcomeOf(service.photo(9, 0)), QStringLiteral("Photo indisponible (404)."));

    // Delivery notes: 200 and any other success give the bytes as they are; an error its text.
    backend.onSequence("GET", "/api/v1/webshop/admin/commandes/42/bon-de-livraison",
                       {FakeResponse{200, "%PDF-1.4", "application/pdf"}, FakeResponse{204, "", "application/pdf"},
                        FakeResponse{404, R"({"message":"Commande introuvable."})"}});
    // The backend hands out the queued answers in turn, so these three calls have to stay in this
    // order: the bytes, then the 204, a success with no bytes, then the 404, whose JSON message is
    // shown, unlike a photo's.
    EXPECT_EQ(kit::await(service.deliveryNote(42, std::nullopt)), QByteArray("%PDF-1.4"));
    EXPECT_EQ(kit::await(service.deliveryNote(42, std::nullopt)), QByteArray());
    EXPECT_EQ(outcomeOf(service.deliveryNote(42, std::nullopt)), QStringLiteral("Commande introuvable."));

    // admin: a read that is a page fails, and so does a write answered by a text.
    backend.on("GET", "/api/v1/webshop/admin/synchronisations", [](const RecordedRequest&) {
        return FakeResponse{200, "<html>Portail</html>", "text/html"};
    });
    EXPECT_EQ(outcomeOf(service.synchronisations(1)), QStringLiteral("Réponse inattendue du serveur."));
    backend.on("POST", "/api/v1/webshop/admin/synchronisations", [](const RecordedRequest&) { return FakeResponse{200, "Lancé", "text/plain"}; });
    // A plain text can decode to an object with a "message", as TheRuleOnResponses shows for
    // _decode, yet admin must report an error, so that a sentence from the server doesn't pass for
    // a record of the write.
    EXPECT_EQ(outcomeOf(service.admin(testWrite(), "POST", QStringLiteral("/synchronisations"), 1, Json::object())),
              QStringLiteral("Réponse inattendue du serveur."));
}

// Two entry points read the same 200 answer differently: _decode wraps a plain text into an object
// under "message", while _decodeRead throws, since a sentence is no data for a read. _list takes
// null as an empty list and throws on a string.
TEST(WebshopDecode, TheRuleOnResponses)
{
    EXPECT_TRUE(WebshopService::_decode(webshopAnswer(200, "")).empty());
    EXPECT_EQ(json::text(WebshopService::_decode(webshopAnswer(200, "Fait.")), "message"), QStringLiteral("Fait."));
    EXPECT_THROW(WebshopService::_decodeRead(webshopAnswer(200, "Fait.")), Exception);
    EXPECT_THROW(WebshopService::_list(Json("x")), Exception);
    EXPECT_TRUE(WebshopService::_list(Json()).isEmpty());
}

// A label given in "status_presentation" is trimmed and preferred to the one for
// "status_internal". Label and colour are judged apart: with a blank label and a good colour, the
// packed order keeps "Emballée" and still takes the colour.
TEST(WebshopVocabulary, OrderStatusLabelsAndColours)
{
    const struct {
        const char* order;
        const char* label;
        // Set for a "#" followed by exactly six hex digits of either case, with full opacity put
        // in front: "#1a2B3c" gives 0xFF1A2B3C. A missing "#", three or eight digits, a colour
        // name or a stray "g" gives nullopt, as does an order with no colour, so a caller needs
        // its own default.
        std::optional<QRgb> rgb;
    } cases[] = {
        {R"({"status_internal":"imported"})", "À préparer", std::nullopt},
        {R"({"status_internal":"on_hold"})", "En attente", std::nullopt},
        {R"({"status_internal":"picking"})", "En préparation", std::nullopt},
        {R"({"status_internal":"picking_completed"})", "Préparée", std::nullopt},
        {R"({"status_internal":"packed"})", "Emballée", std::nullopt},
        {R"({"status_internal":"shipped"})", "Expédiée", std::nullopt},
        {R"({"status_internal":"blocked"})", "Bloquée", std::nullopt},
        {R"({"status_internal":"cancelled"})", "Annulée", std::nullopt},
        {R"({"status_internal":"lost"})", "Statut non renseigné", std::nullopt},
        {R"({})", "Statut non renseigné", std::nullopt},
        {R"({"status_internal":"packed","status_presentation":{"label":"  ","color":"#1a2B3c"}})", "Emballée", 0xFF1A2B3C},
        {R"({"status_internal":"packed","status_presentation":{"label":" Au quai ","color":"#ABCDEF"}})", "Au quai", 0xFFABCDEF},
        {R"({"status_presentation":{"label":"X","color":"1a2b3c"}})", "X", std::nullopt},
        {R"({"status_presentation":{"label":"X","color":"#abc"}})", "X", std::nullopt},
        {R"({"status_presentation":{"label":"X","color":"red"}})", "X", std::nullopt},
        {R"({"status_presentation":{"label":"X","color":"#1a2b3c4d"}})", "X", std::nullopt},
        {R"({"status_presentation":{"label":"X","color":"#1a2b3g"}})", "X", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const Json order = Json::parse(c.order);
        EXPECT_EQ(webshop::orderStatusLabel(order), QString::fromUtf8(c.label));
        EXPECT_EQ(webshop::orderStatusRgb(order), c.rgb);
    }
}

TEST(WebshopVocabulary, AfterSalesTexts)
{
    // A word outside the known ones comes back as it is, as "lost_parcel" does. Order statuses
    // differ: there the unknown "lost" gives "Statut non renseigné", the text kept here for an
    // empty or blank word.
    const struct {
        const char* word;
        const char* label;
    } labels[] = {
        {"open", "Décision à prendre"},      {"submitted", "Réclamation à examiner"},     {"awaiting_form", "Formulaire envoyé"},
        {"awaiting_return", "Retour attendu"}, {"awaiting_customer", "En attente de la cliente"}, {"decided", "À régler"},
        {"resolved", "Réglé"},               {"refused", "Refusé"},                       {"cancelled", "Annulé"},
        {"lost_parcel", "lost_parcel"},      {"", "Statut non renseigné"},              {"  ", "Statut non renseigné"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(webshop::savStatusLabel(QString::fromLatin1(c.word)), QString::fromUtf8(c.label)) << c.word;

    // One value goes through three formatters. Money counts in cents and rounds to a whole cent:
    // 123456 gives 1 234,56 € and 2.5 gives 0,03 €. Percent and delay take the value as it is,
    // with one decimal. Null is zero money but a dash for the other two.
    const struct {
        const char* value;
        const char* money;
        const char* percent;
        const char* delay;
    } numbers[] = {
        // The kit's figures: grouped, a no-break space before the unit.
        {"null", "0,00\u00a0€", "—", "—"},
        {"123456", "1\u202f234,56\u00a0€", "123\u202f456,0\u00a0%", "123\u202f456,0\u00a0j"},
        {"-1250", "-12,50\u00a0€", "-1\u202f250,0\u00a0%", "-1\u202f250,0\u00a0j"},
        {"12.34", "0,12\u00a0€", "12,3\u00a0%", "12,3\u00a0j"},
        {"7", "0,07\u00a0€", "7,0\u00a0%", "7,0\u00a0j"},
        {"2.5", "0,03\u00a0€", "2,5\u00a0%", "2,5\u00a0j"},
        {"0.25", "0,00\u00a0€", "0,3\u00a0%", "0,3\u00a0j"},
        {"-0.25", "0,00\u00a0€", "-0,3\u00a0%", "-0,3\u00a0j"},
        {"-0.04", "0,00\u00a0€", "0,0\u00a0%", "0,0\u00a0j"},
    };
    // A result that rounds to zero loses its minus sign: -0.25 cents is 0,00 €, and -0.04 is 0,0 %
    // rather than -0,0 %. As a percentage, -0.25 rounds away from zero to -0,3.
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.value);
        const Json value = Json::parse(c.value);
        EXPECT_EQ(webshop::_savMoney(value), QString::fromUtf8(c.money));
        EXPECT_EQ(webshop::_savPercent(value), QString::fromUtf8(c.percent));
        EXPECT_EQ(webshop::_savDelay(value), QString::fromUtf8(c.delay));
    }

    // Accepts a whole number, or a string that holds one. A fraction gives 0 rather than being cut
    // to 1, and null, a boolean or other text gives 0 as well, so a caller can't tell 0 from a
    // value that couldn't be read. A negative number passes through with its sign.
    const struct {
        const char* value;
        qint64 whole;
    } quantities[] = {{"2", 2}, {"\"3\"", 3}, {"1.5", 0}, {"\"1.5\"", 0}, {"null", 0}, {"\"x\"", 0}, {"true", 0}, {"-1", -1}};
    for (const auto& c : quantities)
        EXPECT_EQ(webshop::wholeQuantity(Json::parse(c.value)), c.whole) << c.value;
}
