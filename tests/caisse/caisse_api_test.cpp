/*
 * Runs CaisseApi calls against small local servers and checks what each one ends in: the answer,
 * the kind of failure, the status, the text shown, and the requests that really went out. A test
 * scripts the backend, builds a client over the two HTTP clients of the fixture, and often hands
 * the started task to outcomeOf, which turns a thrown failure into plain fields that can be
 * compared. The same calls go down two roads, the seller's and the device's; the second needs a
 * signed-in TestSession alive at the time of the call. Requests must have ended before the fixture
 * closes its clients.
 */
#include "caisse/services/network/caisse_api.h"
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/http/plain_http_client.h"
#include "core/utils/exceptions.h"
#include "support/closing_peer.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/fake_gate.h"
#include "support/request_kit.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// What a call ended in: the answer, or the failure's kind, status, text and field errors.
struct CallOutcome {
    // Stays empty whenever the task threw, so it alone tells an answer from a failure.
    std::optional<Json> answer;
    // False with an empty answer means that something other than an ApiFailure was thrown.
    bool apiFailure = false;
    bool unknown = false; // the write may have taken place
    // Empty also for an ApiFailure that carries no status, such as a silent server or an
    // unreadable answer.
    std::optional<int> status;
    QString message;
    QMap<QString, QStringList> errors;
};

// Awaits the task to its end and keeps the failure as data, so one test can compare many calls.
// Handlers are tried in order, so ApiFailure comes before the general one, which fills in the
// message alone. An exception not derived from std::exception still escapes.
CallOutcome outcomeOf(QCoro::Task<Json> task)
{
    CallOutcome outcome;
    try {
        outcome.answer = kit::await(std::move(task));
    } catch (const ApiFailure& failure) {
        outcome.apiFailure = true;
        outcome.unknown = isOutcomeUnknown(failure);
        outcome.status = failure.status();
        outcome.message = failure.message();
        outcome.errors = failure.errors();
    } catch (const std::exception& other) {
        outcome.message = errorText(other);
    }
    return outcome;
}

// Binding to port 0 lets the system choose a free port, and the probe stops listening when it is
// destroyed on return. The port is not reserved afterwards, so use it at once.
int unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class CaisseApiTest : public ::testing::Test {
protected:
    // The check comes before the two closes, while the clients can still be at work. It is an
    // EXPECT, so the clients are closed even when it fails.
    void TearDown() override
    {
        EXPECT_TRUE(kit::requestsEnded()) << "a request outlived the test";
        http.close();
        device.close();
    }

    CaisseApi apiAt(const QString& base) { return CaisseApi(http, device, base); }

    // Declared first and so destroyed last: the server outlives both clients.
    FakeBackend backend;
    PlainHttpClient http;
    AuthenticatedHttpClient device;
};

} // namespace

TEST_F(CaisseApiTest, AnswersAndTheirOutcomes)
{
    struct Case {
        const char* name;
        FakeResponse answer;
        // Empty means the call must fail, and only then are the status, message and errors of the
        // row compared.
        std::optional<Json> expected;
        std::optional<int> status;
        QString message;
        QMap<QString, QStringList> errors;
    };
    // Built by hand to carry a text/html type. Its row expects no status although 502 was sent,
    // whereas the JSON refusals keep theirs.
    FakeResponse html{502, "<html><body>Bad gateway</body></html>", "text/html"};
    // The status decides how a body is read. The list [1,2] under 201 is valid JSON but not an
    // object, so it is unreadable; the list ["busy"] under 409 is still a refusal, with status 409
    // and the default text. Under 304 the body does not count: "not json at all" gives
    // {"not_modified":true}.
    const QList<Case> cases{
        {"object", FakeResponse::json(200, R"({"data":{"id":1}})"), Json{{"data", {{"id", 1}}}}, {}, {}, {}},
        {"2xx empty body", FakeResponse::json(200, ""), {}, {}, "Réponse du serveur illisible.", {}},
        {"2xx list", FakeResponse::json(201, "[1,2]"), {}, {}, "Réponse du serveur illisible.", {}},
        {"304 with a body", FakeResponse::json(304, "not json at all"), Json{{"not_modified", true}}, {}, {}, {}},
        {"422 message and field",
         FakeResponse::json(422, R"({"message":"PIN incorrect.","errors":{"pin":["Trop court.","Chiffres seulement."]}})"),
         {}, 422, "PIN incorrect.", {{"pin", {"Trop court.", "Chiffres seulement."}}}},
        {"422 without message", FakeResponse::json(422, R"({"errors":{}})"), {}, 422, "Requête refusée.", {}},
        {"500 with message", FakeResponse::json(500, R"({"message":"Erreur du serveur de caisse."})"), {}, 500,
         "Erreur du serveur de caisse.", {}},
        {"403 without message", FakeResponse::json(403, R"({"error":"forbidden"})"), {}, 403, "Requête refusée.", {}},
        {"409 list", FakeResponse::json(409, R"(["busy"])"), {}, 409, "Requête refusée.", {}},
        {"HTML 502", html, {}, {}, "Réponse du serveur illisible.", {}},
        // A blank or non-text message says nothing: the refusal speaks.
        {"500 blank message", FakeResponse::json(500, R"({"message":"  "})"), {}, 500, "Requête refusée.", {}},
        {"409 numeric message", FakeResponse::json(409, R"({"message":1e20})"), {}, 409, "Requête refusée.", {}},
        {"422 message trimmed", FakeResponse::json(422, R"({"message":" Stock épuisé. "})"), {}, 422, "Stock épuisé.", {}},
    };
    const CaisseApi api = apiAt(backend.url("/api"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same route is registered again on each turn, so the test counts on the latest
        // registration being the one that answers.
        backend.on("GET", "/api/v1/terminal/probe", [answer = c.answer](const RecordedRequest&) { return answer; });
        const CallOutcome outcome = outcomeOf(api.load("/v1/terminal/probe"));
        EXPECT_EQ(outcome.answer, c.expected);
        if (!c.expected) {
            EXPECT_TRUE(outcome.apiFailure);
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.errors, c.errors);
        }
    }
}

TEST_F(CaisseApiTest, SilenceAndARefusedConnection)
{
    ScopedTunable shortLimit(CaisseApi::kDefaultTimeout, 50ms);
    // The silent calls get no answer before they give up; the patient one
    // gets its answer once it is at the server, long after a default of 1 ms.
    FakeGate silence, patient;
    // The backend keeps the handler beyond this function's locals, so the flag is shared by
    // pointer and not captured by reference.
    const auto patientTurn = std::make_shared<std::atomic<bool>>(false);
    // The gates are captured by copy while the test opens its own, so copies must share one state.
    // The flag is read when a request arrives, which lets one handler serve both the silent and
    // the patient calls.
    const auto slow = [silence, patient, patientTurn](const RecordedRequest&) {
        (*patientTurn ? patient : silence).pass();
        return FakeResponse::json(200, "{}");
    };
    backend.on("GET", "/api/v1/terminal/slow", slow);
    backend.on("POST", "/api/v1/terminal/slow", slow);
    const CaisseApi api = apiAt(backend.url("/api"));

    CallOutcome silent = outcomeOf(api.load("/v1/terminal/slow"));
    EXPECT_TRUE(silent.apiFailure);
    EXPECT_EQ(silent.status, std::nullopt);
    EXPECT_EQ(silent.message, "Le serveur ne répond pas. Réessaie dans quelques instants.");

    // The device road keeps the same limit on the answer's head; a write
    // that went unanswered may have been recorded, and says so.
    TestSession session;
    // The session above must exist first, or this call would fail for want of a sign-in instead of
    // timing out.
    silent = outcomeOf(api.call(testWrite(), "/v1/terminal/slow", {.method = "POST", .asDevice = true}));
    EXPECT_TRUE(silent.apiFailure);
    EXPECT_TRUE(silent.unknown);
    EXPECT_EQ(silent.message, CaisseApi::kOutcomeUnknownText);

    // A limit of the caller's own wins over the default.
    silence.open();
    *patientTurn = true;
    // With the default at 1 ms, the call below can succeed only if its own 5 s is the limit
    // applied.
    const ScopedTunable tiny(CaisseApi::kDefaultTimeout, 1ms);
    // The task starts running when it is created, so the request can reach the gate before
    // anything awaits the result.
    QCoro::Task<Json> asking = api.load("/v1/terminal/slow", {.timeout = 5s});
    ASSERT_TRUE(kit::waitUntil([&] { return patient.arrived() == 1; }));
    patient.open();
    const CallOutcome patiently = outcomeOf(std::move(asking));
    EXPECT_EQ(patiently.answer, Json::object());

    // A refused connection is told as such: with a limit long enough that
    // the refusal always comes first, however slow the machine.
    const ScopedTunable generous(CaisseApi::kDefaultTimeout, 60s);
    const CaisseApi nowhere = apiAt(QStringLiteral("http://127.0.0.1:%1/api").arg(unusedPort()));
    // Both roads must give the same text. It differs from that of the silent write, since a
    // refused connection carried no request.
    for (const bool asDevice : {false, true}) {
        const CallOutcome refused = outcomeOf(nowhere.call(testWrite(), "/v1/terminal/tills", {.method = "POST", .asDevice = asDevice}));
        EXPECT_TRUE(refused.apiFailure);
        EXPECT_EQ(refused.status, std::nullopt);
        EXPECT_EQ(refused.message, "Connexion indisponible. Vérifie le réseau du magasin.");
    }
}

TEST_F(CaisseApiTest, HeadersOfSellerAndDeviceCalls)
{
    TestSession session(QStringLiteral("user-token"), QStringLiteral("boulangerie-dupont"));
    backend.on("POST", "/api/v1/terminal/*", 200, R"({"ok":true})");
    backend.on("GET", "/api/v1/terminal/*", 200, R"({"ok":true})");
    CaisseApi api = apiAt(backend.url("/api"));
    // The first two must give way to the client's own values; If-None-Match must pass through.
    const HttpHeaders callerHeaders{{"Content-Type", "text/plain"}, {"Accept", "text/html"}, {"If-None-Match", "\"v7\""}};

    // Before the till knows its identity and before unlock.
    kit::await(api.load("/v1/terminal/users", {.headers = callerHeaders}));
    // The order of calls is the test: one before the identity, one with the identity but no token,
    // one with both, then a device call.
    api.setInstanceId(QStringLiteral("instance-42"));
    kit::await(api.call(testWrite(), "/v1/terminal/tills", {.method = "POST", .body = Json{{"till_id", "t1"}}, .headers = callerHeaders}));
    api.setAccessToken(QStringLiteral("seller-token"));
    kit::await(api.load("/v1/terminal/config"));
    kit::await(api.call(testWrite(), "/v1/terminal/unlock", {.method = "POST", .body = Json{{"pin", "123456"}}, .asDevice = true}));

    const QList<RecordedRequest> sent = backend.requests();
    // Stops here on a wrong count, since the indexes below would run past the list.
    ASSERT_EQ(sent.size(), 4);
    const RecordedRequest& anonymous = sent[0];
    EXPECT_FALSE(anonymous.hasHeader("x-caisse-instance-id"));
    EXPECT_FALSE(anonymous.hasHeader("authorization"));
    // A call without a body gets the bare type; those with a JSON body add the charset.
    EXPECT_EQ(anonymous.header("content-type"), "application/json");
    EXPECT_EQ(anonymous.header("accept"), "application/json");
    EXPECT_EQ(anonymous.header("if-none-match"), "\"v7\"");
    EXPECT_FALSE(anonymous.hasHeader("x-vortan-company-slug"));

    const RecordedRequest& beforeUnlock = sent[1];
    EXPECT_EQ(beforeUnlock.method, "POST");
    EXPECT_EQ(beforeUnlock.header("x-caisse-instance-id"), "instance-42");
    EXPECT_FALSE(beforeUnlock.hasHeader("authorization"));
    EXPECT_EQ(beforeUnlock.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(beforeUnlock.body, QByteArray(R"({"till_id":"t1"})"));

    const RecordedRequest& seller = sent[2];
    EXPECT_EQ(seller.header("authorization"), "Bearer seller-token");
    EXPECT_EQ(seller.header("x-caisse-instance-id"), "instance-42");

    const RecordedRequest& deviceCall = sent[3];
    EXPECT_EQ(deviceCall.path, "/api/v1/terminal/unlock");
    // The seller token is already set by now, yet the device road must send the session's own.
    EXPECT_EQ(deviceCall.header("authorization"), "Bearer user-token");
    EXPECT_EQ(deviceCall.header("x-vortan-company-slug"), "boulangerie-dupont");
    EXPECT_EQ(deviceCall.header("x-caisse-instance-id"), "instance-42");
    EXPECT_EQ(deviceCall.header("content-type"), "application/json; charset=utf-8");
}

TEST_F(CaisseApiTest, TheDeviceRoadPassesTheSessionsOwnFailure)
{
    // No TestSession: nobody is signed in.
    const CaisseApi api = apiAt(backend.url("/api"));
    const CallOutcome outcome = outcomeOf(api.load("/v1/terminal/users", {.asDevice = true}));
    EXPECT_FALSE(outcome.apiFailure);
    EXPECT_EQ(outcome.message, "Session TiskrelID absente. Reconnecte-toi.");
    // The failure comes before anything is sent.
    EXPECT_EQ(backend.requests().size(), 0);
}

TEST_F(CaisseApiTest, BaseWithOrWithoutTheFinalSlashAndFromTheConfiguration)
{
    backend.on("GET", "/api/v1/terminal/tills", 200, R"({"data":[]})");
    EXPECT_EQ(CaisseApi::_base(backend.url("/api")).toString(), backend.url("/api/"));
    EXPECT_EQ(CaisseApi::_base(backend.url("/api/")).toString(), backend.url("/api/"));
    kit::await(apiAt(backend.url("/api")).load("/v1/terminal/tills"));
    kit::await(apiAt(backend.url("/api/")).load("/v1/terminal/tills"));

    AppConfig::setBuildDefinitions({});
    AppConfig::loadText(QStringLiteral("CAISSE_API_URL=%1\n").arg(backend.url("/api")));
    const CaisseApi configured(http, device);
    // Unloaded before the client is used, so the base must have been read at construction.
    AppConfig::unload();
    EXPECT_EQ(configured.baseUri().toString(), backend.url("/api/"));
    kit::await(configured.load("/v1/terminal/tills", {.query = ApiQuery().add("store_uuid", "s 1")}));

    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 3);
    for (const RecordedRequest& request : sent)
        EXPECT_EQ(request.path, "/api/v1/terminal/tills");
    // The space must survive the trip through the URL.
    EXPECT_EQ(sent[2].queryValue("store_uuid"), "s 1");
}

TEST_F(CaisseApiTest, AWriteWhoseConnectionClosesUnansweredIsSentOnce)
{
    // Long enough that the closed connection, not the time limit, ends each call.
    const ScopedTunable generous(CaisseApi::kDefaultTimeout, 60s);
    TestSession session;
    struct Case {
        QByteArray method;
        bool asDevice;
    };
    for (const Case& c : {Case{"POST", false}, Case{"POST", true}, Case{"PUT", false}, Case{"DELETE", false}}) {
        SCOPED_TRACE(c.method.toStdString() + (c.asDevice ? " device" : " seller"));
        // A new peer on each turn, so its list of requests starts empty.
        ClosingPeer peer;
        const CaisseApi api = apiAt(peer.base());
        const std::optional<Json> body = c.method == "DELETE" ? std::nullopt : std::optional<Json>(Json{{"sale_uuid", "s-1"}});
        const CallOutcome outcome = outcomeOf(api.call(testWrite(), "/v1/terminal/sales/checkout", {.method = c.method, .body = body, .asDevice = c.asDevice}));
        EXPECT_TRUE(outcome.apiFailure);
        EXPECT_EQ(outcome.status, std::nullopt);
        // It reached the server: nobody can tell whether it took place.
        EXPECT_TRUE(outcome.unknown);
        EXPECT_EQ(outcome.message, CaisseApi::kOutcomeUnknownText);
        // Compares the whole list: a second attempt at a POST would make it {"POST","POST"} and
        // fail, as would a request that did not arrive.
        EXPECT_EQ(peer.requests, QList<QByteArray>{c.method});
    }
}
