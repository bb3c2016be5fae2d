/*
 * Drives SettingsService against a fake HTTP backend and checks both what its tasks give back and
 * which requests reached the server. The fixture points the static AppConfig at that backend
 * before each test; a test then scripts answers by method and path, awaits the task to its end and
 * looks at the result. Loads are checked for their order, their tolerance of refused parts and
 * their error texts, writes for their exact target, body and accepted statuses. The active company
 * lives in the AppSession singleton, so a test that needs another one sets it before calling load.
 */
#include "core/config/app_config.h"
#include "core/http/authenticated_http_client.h"
#include "core/session/app_session.h"
#include "core/utils/exceptions.h"
#include "settings/services/settings_service.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "settings_test_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Two entries, so that a match by slug can be told from a fallback to the first one. Only beta has
// numero_tva, which shows that an entry's extra fields are kept.
constexpr const char* kCompanies = R"({"data":[{"slug":"acme","nom":"Acme"},{"slug":"beta","nom":"Beta","numero_tva":"BE1"}]})";

// The backend and the session are members, so both exist before SetUp asks for the backend's
// address and both outlive the body of the test.
class SettingsServiceTest : public ::testing::Test {
protected:
    // The trailing slash is deliberate: the scripted paths have a single slash, as in
    // /main/company/users, so the tests only find their answers if the service drops it.
    void SetUp() override { configure("/main/"); }
    // The configuration is static; left loaded, it would still name this test's backend after that
    // backend is gone.
    void TearDown() override { AppConfig::unload(); }

    // Only the main base varies. The interventions and vortan bases stay fixed, so a test can
    // reload the configuration without scripting those reads again.
    void configure(const QString& mainBase)
    {
        // Both values go through one arg call, which fills each %1 with the backend address and %2
        // with the main base in a single pass.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1%2\nINTERVENTIONS_API_BASE_URL=%1/int\n"
                                           "VORTAN_API_BASE_URL=%1/vortan\n")
                                .arg(backend.baseUrl(), mainBase));
    }

    // Every read of a load answered, on the main base "/main".
    void answerAll()
    {
        // The entries carry the slug that is compared with the active company; a load needs this
        // answer before its other reads.
        backend.on("GET", "/vortan/me/companies", 200, kCompanies);
        backend.on("GET", "/int/settings/application", 200, R"({"data":{"lunch_break_minutes":45}})");
        // The text and the number among the users are there to be dropped: a load must keep the
        // one object and neither fail nor count three users.
        backend.on("GET", "/main/company/users", 200, R"({"data":[{"keycloak_id":"u1","prenom":"Marie"},"skip",7]})");
        // The company comes from data, while the signed-in user and the right to manage come from
        // meta, so both halves of this answer matter.
        backend.on("GET", "/main/company/profile", 200,
                   R"({"data":{"nom":"Acme SRL","logo_url":null},"meta":{"user":{"email":"m@acme.be"},"can_manage_company":true}})");
        backend.on("GET", "/int/settings/mobile-config", 200, R"({"data":{"jobs":[{"id":1}]}})");
        backend.on("GET", "/main/company/user-access", 200, R"({"data":{"utilisateurs":[],"applications":[]}})");
    }

    FakeBackend backend;
    TestSession session;
};

} // namespace

// Proves that the reads really overlap by counting the handlers running at the same time, not by
// measuring time, then checks where each answer lands in SettingsData.
TEST_F(SettingsServiceTest, LoadSendsTheFiveReadsTogether)
{
    // The company list keeps this plain answer because it is read alone, before the others. The
    // five scripts below replace the rest with handlers that wait for one another.
    answerAll();
    // Each read waits until the five are in flight (bounded, as long as the
    // kit's waits): sent one after the other, at most one would ever be.
    auto inFlight = std::make_shared<std::atomic<int>>(0);
    // Shared pointers, because the handlers stay in the backend, a fixture member that outlives
    // the locals of this test.
    auto most = std::make_shared<std::atomic<int>>(0);
    // Builds a handler around a body. It relies on the backend running handlers concurrently,
    // since each one blocks its thread while it waits.
    const auto together = [inFlight, most](QByteArray body) {
        return [inFlight, most, body](const RecordedRequest&) {
            // The increment gives the new value, so now includes this very request.
            const int now = ++*inFlight;
            int seen = most->load();
            // Raises the highest count without losing a larger one. A failed exchange reloads
            // seen, so a handler holding 3 gives up once another has stored 4, where a plain store
            // would overwrite it.
            while (now > seen && !most->compare_exchange_weak(seen, now)) {
            }
            // Waits at most 2000 times 5 ms, about ten seconds. The test on most is needed too:
            // the first handler to leave brings inFlight down to 4, and the others would otherwise
            // wait out the whole bound.
            for (int i = 0; i < 2000 && inFlight->load() < 5 && most->load() < 5; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Counting down on the way out is what makes the figure honest: five reads sent one by
            // one would each see 1, and most would stay at 1.
            --*inFlight;
            return FakeResponse::json(200, body);
        };
    };
    backend.on("GET", "/int/settings/application", together(R"({"data":{"lunch_break_minutes":45}})"));
    backend.on("GET", "/main/company/users", together(R"({"data":[{"keycloak_id":"u1","prenom":"Marie"},"skip",7]})"));
    backend.on("GET", "/main/company/profile",
               together(R"({"data":{"nom":"Acme SRL"},"meta":{"user":{"email":"m@acme.be"},"can_manage_company":true}})"));
    backend.on("GET", "/int/settings/mobile-config", together(R"({"data":{"jobs":[{"id":1}]}})"));
    backend.on("GET", "/main/company/user-access", together(R"({"data":{"utilisateurs":[]}})"));

    const SettingsData data = kit::await(SettingsService().load());
    EXPECT_EQ(most->load(), 5);

    EXPECT_EQ(data.companies.size(), 2);
    // The whole entry is compared, so a load that kept only the known fields would fail here.
    EXPECT_EQ(data.companies[1], Json::parse(R"({"slug":"beta","nom":"Beta","numero_tva":"BE1"})"));
    EXPECT_EQ(data.company["nom"], "Acme SRL");
    EXPECT_EQ(data.user["email"], "m@acme.be");
    EXPECT_TRUE(data.canManageCompany);
    EXPECT_EQ(data.application["lunch_break_minutes"], 45);
    EXPECT_TRUE(data.applicationLoaded);
    EXPECT_EQ(data.mobileConfig["jobs"][0]["id"], 1);
    // Asserted rather than expected, because the next check indexes the first user.
    ASSERT_EQ(data.users.size(), 1);
    EXPECT_EQ(data.users[0]["prenom"], "Marie");
    EXPECT_TRUE(data.userAccessLoaded);
    // The company list came first; every read carries the session and the company.
    EXPECT_EQ(backend.requests().first().path, "/vortan/me/companies");
    for (const RecordedRequest& request : backend.requests()) {
        EXPECT_EQ(request.header("accept"), "application/json") << request.path.toStdString();
        EXPECT_EQ(request.header("authorization"), "Bearer test-token");
        EXPECT_EQ(request.header("x-vortan-company-slug"), "acme");
        // The reads have no body, so they must not announce a type for one.
        EXPECT_FALSE(request.hasHeader("content-type"));
    }
}

// Shows which parts of a load are optional. Refused users and user access leave their part empty
// and the load still succeeds, whereas a refused profile fails it, as LoadFailures checks.
TEST_F(SettingsServiceTest, LoadWithoutInterventionsOrWithRefusedReads)
{
    answerAll();
    backend.on("GET", "/main/company/user-access", 403, R"({"message":"Interdit"})");
    backend.on("GET", "/main/company/users", 500, "<html>panne</html>");
    // The number 1 checks that the right is not granted by a merely truthy value, and the absent
    // data makes the company come from the company list.
    backend.on("GET", "/main/company/profile", 200, R"({"meta":{"can_manage_company":1}})");

    // Built with false, the service must skip both interventions reads. They are scripted all the
    // same, so the zero counts mean that nothing was sent.
    const SettingsData data = kit::await(SettingsService(false).load());
    EXPECT_EQ(backend.count("GET", "/int/settings/application"), 0);
    EXPECT_EQ(backend.count("GET", "/int/settings/mobile-config"), 0);
    EXPECT_FALSE(data.applicationLoaded);
    // The parts that were not read are empty objects, not null, so callers can look up keys
    // without a check.
    EXPECT_EQ(data.application, Json::object());
    EXPECT_EQ(data.mobileConfig, Json::object());
    EXPECT_FALSE(data.userAccessLoaded);
    EXPECT_EQ(data.userAccess, Json::object());
    EXPECT_TRUE(data.users.isEmpty());
    EXPECT_FALSE(data.canManageCompany); // only the JSON value true
    // No "data" in the profile: the active company's entry.
    EXPECT_EQ(data.company["slug"], "acme");

    // The copy replaces the application settings alone; the user access and the companies are
    // carried over from the original.
    const SettingsData copy = data.copyWith(Json::parse(R"({"a":1})"));
    EXPECT_EQ(copy.application["a"], 1);
    EXPECT_EQ(copy.userAccess, data.userAccess);
    EXPECT_EQ(copy.companies, data.companies);
}

TEST_F(SettingsServiceTest, LoadFailures)
{
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        int status;
        const char* body;
        const char* expected;
    };
    // A message is shown as text even when it is a number, so 42 gives "42"; null or an HTML body
    // falls back to the status. A 200 can fail as well: application data must not be a list, nor
    // users data an object.
    const Case cases[] = {
        {"profile HTML 502", "GET", "/main/company/profile", 502, "<html><body>Bad gateway</body></html>", "Erreur HTTP 502"},
        {"profile numeric message", "GET", "/main/company/profile", 404, R"({"message":42})", "42"},
        {"profile null message", "GET", "/main/company/profile", 401, R"({"message":null})", "Erreur HTTP 401"},
        // Not JSON: French, not the parser's English; an empty 200 is no better.
        {"profile not JSON", "GET", "/main/company/profile", 200, "pas du json", "Réponse inattendue du serveur."},
        {"profile empty", "GET", "/main/company/profile", 200, "", "Réponse inattendue du serveur."},
        {"application not JSON", "GET", "/int/settings/application", 200, "<html/>", "Réponse inattendue du serveur."},
        {"application data list", "GET", "/int/settings/application", 200, R"({"data":[1]})",
         "Réponse inattendue du serveur : les réglages sont illisibles."},
        {"users data object", "GET", "/main/company/users", 200, R"({"data":{"a":1}})",
         "Réponse inattendue du serveur : les réglages sont illisibles."},
        {"companies refused", "GET", "/vortan/me/companies", 500, R"({"message":"Plateforme absente"})",
         "Plateforme absente"},
    };
    for (const Case& c : cases) {
        // Scripts everything afresh on each turn, so the failure of the previous row does not leak
        // into this one. The row's own answer has to come after it.
        answerAll();
        backend.on(c.method, c.path, c.status, c.body);
        // A load that wrongly succeeds gives "<no failure>", so the mismatch is printed with the
        // name of the row instead of an exception.
        EXPECT_EQ(settingsFailureOf(SettingsService().load()), c.expected) << c.name;
    }
}

TEST_F(SettingsServiceTest, TransportFailureOfOneReadFailsTheLoad)
{
    // Cuts the wait between attempts to 1 ms, so that retrying a refused connection does not slow
    // the test.
    ScopedTunable quickRetry{AuthenticatedHttpClient::kRetryDelay, std::chrono::milliseconds(1)};
    answerAll();
    // Nothing listens there: the mobile configuration read cannot connect.
    AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/main\nINTERVENTIONS_API_BASE_URL=http://127.0.0.1:9/int\n"
                                       "VORTAN_API_BASE_URL=%1/vortan\n")
                            .arg(backend.baseUrl()));
    const QString failure = settingsFailureOf(SettingsService().load());
    // Two checks, because the exact text depends on the network layer: the load must fail, and not
    // with the status form, since no HTTP answer was received.
    EXPECT_NE(failure, "<no failure>");
    EXPECT_FALSE(failure.startsWith("Erreur HTTP"));
}

TEST_F(SettingsServiceTest, DefaultCompanyChosenOnlyWhenNoneIsActive)
{
    answerAll();
    // Without data in the profile, the company of the result is picked from the company list,
    // which makes the choice by slug visible in each of the three steps.
    backend.on("GET", "/main/company/profile", 200, R"({"meta":{}})");

    // Nothing active: the first company becomes active before the reads.
    AppSession::instance().setSignedInForTesting(session.initialSession(), std::nullopt);
    SettingsData data = kit::await(SettingsService().load());
    EXPECT_EQ(AppSession::instance().activeCompanySlug().value_or(""), "acme");
    EXPECT_EQ(data.company["nom"], "Acme");
    // The header proves the order: the choice was made before this read was sent, not merely by
    // the end of the load.
    EXPECT_EQ(backend.requests("GET", "/main/company/user-access").last().header("x-vortan-company-slug"), "acme");

    // An active company no longer reachable: nothing is selected, the
    // company falls back to the first entry.
    AppSession::instance().setSignedInForTesting(session.initialSession(), QStringLiteral("gone"));
    data = kit::await(SettingsService().load());
    EXPECT_EQ(AppSession::instance().activeCompanySlug().value_or(""), "gone");
    EXPECT_EQ(data.company["slug"], "acme");

    // Beta is the second entry, so this passes only if the slug is matched rather than the first
    // entry taken.
    AppSession::instance().setSignedInForTesting(session.initialSession(), QStringLiteral("beta"));
    data = kit::await(SettingsService().load());
    EXPECT_EQ(data.company["slug"], "beta");
}

TEST_F(SettingsServiceTest, BaseAddressLosesOneTrailingSlashOnly)
{
    answerAll();
    // Without the interventions reads, all that is left besides the company list is sent to the
    // main base under test.
    kit::await(SettingsService(false).load());
    EXPECT_EQ(backend.count("GET", "/main/company/users"), 1);
    EXPECT_EQ(SettingsService::_companyBaseUrl(), backend.baseUrl() + "/main");

    // Of two slashes one must remain: /main// becomes /main/, and adding /company/users gives the
    // double slash scripted below.
    configure("/main//");
    backend.on("GET", "/main//company/users", 200, R"({"data":[]})");
    backend.on("GET", "/main//company/profile", 200, R"({})");
    backend.on("GET", "/main//company/user-access", 200, R"({})");
    kit::await(SettingsService(false).load());
    EXPECT_EQ(backend.count("GET", "/main//company/users"), 1);
}

// Runs each write once, plus the PIN read, then compares the whole recorded sequence with a table.
// The order of the calls and the order of the table must therefore stay the same.
TEST_F(SettingsServiceTest, WritesSendTheirRequests)
{
    // One answer serves the profile, roles, activation, PIN and password writes, so it holds both
    // the utilisateurs and the pin_enabled that different callers read.
    backend.on("PUT", "/main/company/users*", 200, R"({"data":{"utilisateurs":[{"keycloak_id":"a/b c"}],"pin_enabled":true}})");
    backend.on("POST", "/main/company/users*", 200, R"({"email":"m@acme.be"})");
    // The invitation is answered by this exact path, as the expected status "created" shows, and
    // the password reset by the pattern above.
    backend.on("POST", "/main/company/users", 201, R"({"data":{"utilisateurs":[]},"meta":{"status":"created"}})");
    backend.on("GET", "/main/company/users*", 200, R"({"data":{"pin_enabled":1}})");
    backend.on("PUT", "/main/company/profile", 200, "{}");
    // Empty bodies on purpose: the mobile configuration writes must succeed on 201, 204 and 200
    // without parsing anything.
    backend.on("POST", "/int/settings/mobile-config*", 201, "");
    backend.on("PUT", "/int/settings/mobile-config*", 204, "");
    backend.on("DELETE", "/int/settings/mobile-config*", 200, "");
    backend.on("PUT", "/int/settings/application", 200, R"({"data":{"daily_target_minutes":420}})");

    const SettingsService service;
    // The slash and the space must be encoded, or the id would split into two path segments and
    // reach another address.
    const QString id = QStringLiteral("a/b c");
    const QString encoded = QStringLiteral("a%2Fb%20c");
    Json payload = Json::object();
    payload["email"] = "new@acme.be";

    // The invitation gives the whole body, so its meta can be read, while the profile update below
    // gives the inside of data.
    EXPECT_EQ(kit::await(service.addCompanyUser(testWrite(), payload))["meta"]["status"], "created");
    EXPECT_EQ(kit::await(service.updateUserProfile(testWrite(), id, payload))["utilisateurs"][0]["keycloak_id"], "a/b c");
    EXPECT_EQ(kit::await(service.sendUserPasswordReset(testWrite(), id))["email"], "m@acme.be");
    kit::await(service.updateUserApplicationRoles(testWrite(), QStringLiteral("gestion"), id, {"admin", "lecture"}));
    kit::await(service.setUserActive(testWrite(), false, id));
    EXPECT_FALSE(kit::await(service.userPinEnabled(id))); // 1 is not the JSON value true
    EXPECT_TRUE(kit::await(service.setUserPin(testWrite(), id, QStringLiteral("123456"))));
    // No PIN means removal: both fields are sent as JSON null rather than left out.
    kit::await(service.setUserPin(testWrite(), id, std::nullopt));
    // The spaces around the password must survive into the body. The answer has no message, so the
    // service's own text is returned.
    EXPECT_EQ(kit::await(service.setUserPassword(testWrite(), id, QStringLiteral(" secret "), true)), "Mot de passe défini.");
    kit::await(service.updateCompany(testWrite(), payload));
    kit::await(service.createMobileConfigEntity(testWrite(), QStringLiteral("job"), payload));
    kit::await(service.updateMobileConfigEntity(testWrite(), QStringLiteral("work-type"), 7, payload));
    kit::await(service.deleteMobileConfigEntity(testWrite(), QStringLiteral("lateness-reason"), 9));
    EXPECT_EQ(kit::await(service.updateApplicationSettings(testWrite(), payload))["daily_target_minutes"], 420);

    struct Sent {
        const char* method;
        QString target;
        const char* body;
    };
    const QList<Sent> expected = {
        {"POST", "/main/company/users", R"({"email":"new@acme.be"})"},
        {"PUT", "/main/company/users/" + encoded + "/profile", R"({"email":"new@acme.be"})"},
        {"POST", "/main/company/users/" + encoded + "/password-reset", ""},
        {"PUT", "/main/company/users/" + encoded + "/applications/gestion/roles", R"({"roles":["admin","lecture"]})"},
        {"PUT", "/main/company/users/" + encoded + "/active", R"({"actif":false})"},
        {"GET", "/main/company/users/" + encoded + "/pin", ""},
        {"PUT", "/main/company/users/" + encoded + "/pin", R"({"pin":"123456","pin_confirmation":"123456"})"},
        {"PUT", "/main/company/users/" + encoded + "/pin", R"({"pin":null,"pin_confirmation":null})"},
        {"PUT", "/main/company/users/" + encoded + "/password",
         R"({"password":" secret ","password_confirmation":" secret ","temporary":true})"},
        {"PUT", "/main/company/profile", R"({"email":"new@acme.be"})"},
        {"POST", "/int/settings/mobile-config/job", R"({"email":"new@acme.be"})"},
        {"PUT", "/int/settings/mobile-config/work-type/7", R"({"email":"new@acme.be"})"},
        {"DELETE", "/int/settings/mobile-config/lateness-reason/9", ""},
        {"PUT", "/int/settings/application", R"({"email":"new@acme.be"})"},
    };
    const QList<RecordedRequest> sent = backend.requests();
    // Asserted, because the loop uses one index for both lists.
    ASSERT_EQ(sent.size(), expected.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].method, expected[i].method) << i;
        EXPECT_EQ(sent[i].target, expected[i].target) << i;
        // Bodies are compared byte for byte, so the order of the keys counts as well as their
        // values.
        EXPECT_EQ(sent[i].body, QByteArray(expected[i].body)) << i;
        EXPECT_EQ(sent[i].header("accept"), "application/json") << i;
        EXPECT_EQ(sent[i].header("content-type"), sent[i].body.isEmpty() ? "" : "application/json") << i;
    }
}

TEST_F(SettingsServiceTest, WriteStatusesAndMessages)
{
    const SettingsService service;
    // 201 is accepted by the invitation, refused by the profile update; an
    // accepted body must still be JSON.
    backend.on("POST", "/main/company/users", 201, "[]");
    // A list is valid JSON but not an object, so the invitation succeeds with an empty object
    // instead of failing.
    EXPECT_EQ(kit::await(service.addCompanyUser(testWrite(), Json::object())), Json::object());
    backend.on("POST", "/main/company/users", 201, "pas un objet");
    EXPECT_EQ(settingsFailureOf(service.addCompanyUser(testWrite(), Json::object())), "Réponse inattendue du serveur.");
    backend.on("PUT", "/main/company/users/u1/profile", 201, R"({"message":"Créé ?"})");
    EXPECT_EQ(settingsFailureOf(service.updateUserProfile(testWrite(), "u1", Json::object())), "Créé ?");

    backend.on("PUT", "/main/company/users/u1/password", 200, "[]");
    // Three outcomes for one accepted status: a list gives an empty text, HTML fails, and an
    // object with a message gives that message.
    EXPECT_EQ(kit::await(service.setUserPassword(testWrite(), "u1", "x", false)), "");
    backend.on("PUT", "/main/company/users/u1/password", 200, "<html>proxy</html>");
    EXPECT_EQ(settingsFailureOf(service.setUserPassword(testWrite(), "u1", "x", false)), "Réponse inattendue du serveur.");
    backend.on("PUT", "/main/company/users/u1/password", 200, R"({"message":"Mot de passe temporaire envoyé."})");
    EXPECT_EQ(kit::await(service.setUserPassword(testWrite(), "u1", "x", false)), "Mot de passe temporaire envoyé.");

    backend.on("PUT", "/main/company/users/u1/active", 422, R"({"message":{"code":1}})");
    // A message that is itself an object is shown as compact JSON, not replaced by the status.
    EXPECT_EQ(settingsFailureOf(service.setUserActive(testWrite(), true, "u1")), R"({"code":1})");
    backend.on("DELETE", "/int/settings/mobile-config/job/3", 409, "");
    EXPECT_EQ(settingsFailureOf(service.deleteMobileConfigEntity(testWrite(), "job", 3)), "Erreur HTTP 409");
    backend.on("PUT", "/main/company/profile", 204, "");
    // Each write has its own accepted statuses: 204 is refused here, though the mobile
    // configuration update accepts it.
    EXPECT_EQ(settingsFailureOf(service.updateCompany(testWrite(), Json::object())), "Erreur HTTP 204");
    backend.on("PUT", "/int/settings/application", 200, R"({"data":[1]})");
    // The same list makes a load fail, but after a write it only yields an empty object.
    EXPECT_EQ(kit::await(service.updateApplicationSettings(testWrite(), Json::object())), Json::object());
}
