/*
 * Runs the access, company-features and dock-preference services against a fake HTTP backend,
 * checking the requests they send and how they read each answer. The fixture points the
 * configuration at that backend before a test and unloads it afterwards, so services are built
 * inside the test bodies, once the address is set. A test registers an answer with backend.on,
 * awaits the service's task through kit::await or failureOf, then looks at the result or at the
 * recorded requests. An answer must be registered before the call that needs it, and the tests
 * rely on a second registration for the same method and path replacing the first.
 */
#include "core/session/access_service.h"
#include "core/session/company_features_service.h"
#include "focus/dock_preference_service.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "focus_test_print.h"
#include "support/test_write.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Awaits the task and turns its outcome into text: the what-went-wrong message of a
// std::exception, or "(no failure)" when it completes. The task's value is dropped, so a test that
// needs it must await the task directly.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // QCoro tasks are move-only, so ownership has to be handed over here.
        kit::await(std::move(task));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

// Port 0 lets the system choose a free port. The number is read before the probe is destroyed, and
// its destruction stops the listening, so a connection made right afterwards finds nobody there.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class FocusServicesTest : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so the backend already has its address here.
    void SetUp() override { configure(backend.baseUrl()); }
    void TearDown() override { AppConfig::unload(); }

    static void configure(const QString& base)
    {
        AppConfig::setBuildDefinitions({});
        // The trailing "/" of the main backend's address is dropped.
        AppConfig::loadText(QStringLiteral("TISKREL_SERVER_API_URL=%1/\nDEVIS_API_BASE_URL=%1/api/v1\n").arg(base));
    }

    FakeBackend backend;
    TestSession session{QStringLiteral("tok"), QStringLiteral("acme")};
    ScopedTunable fastRetry{AuthenticatedHttpClient::kRetryDelay, 1ms};
};

// Both values repeat those the fixture's session is built with, so they have to change together.
void expectSignedIn(const RecordedRequest& request)
{
    EXPECT_EQ(request.header("authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(request.header("x-vortan-company-slug"), QStringLiteral("acme"));
}

} // namespace

TEST_F(FocusServicesTest, AccessIsReadFromTheMainBackend)
{
    backend.on("GET", "/access", 200,
               R"({"data": {"applications": {"tiskrel-gestion": {"authorized": true, "permissions": ["gestion.orders.view"]}}}})");

    const UserAccess access = kit::await(AccessService().load());

    EXPECT_TRUE(access.allows("tiskrel-gestion", QStringLiteral("gestion.orders.view")));
    EXPECT_FALSE(access.allows("tiskrel-gestion", QStringLiteral("gestion.deliveries.view")));
    // The count shows that one load sends one request, and the assertion stops the test before
    // first() could be called on an empty list.
    ASSERT_EQ(backend.requests().size(), 1);
    const RecordedRequest sent = backend.requests().first();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/access");
    EXPECT_TRUE(sent.body.isEmpty());
    expectSignedIn(sent);
}

TEST_F(FocusServicesTest, AccessAnswersThatGiveEmptyRightsOrFail)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        const char* failure; // nullptr: empty rights; "" any failure, else that text
    };
    // In the 403 case the body is readable and names an application, so empty rights show that the
    // status is judged before the body. With status 200 the body must be JSON, but "data" or
    // "applications" of the wrong kind still reads as empty rights.
    const QList<Case> cases = {
        {"refused", 403, R"({"data": {"applications": {"tiskrel": {"authorized": false}}}})", nullptr},
        {"server error, not JSON", 500, "<html>", nullptr},
        {"data not an object", 200, R"({"data": []})", nullptr},
        {"applications not an object", 200, R"({"data": {"applications": null}})", nullptr},
        {"body not JSON", 200, "oops", "Réponse inattendue du serveur."},
        {"proxy page", 200, "<html><body>Connexion</body></html>", "Réponse inattendue du serveur."},
        {"empty body", 200, "", "Réponse inattendue du serveur."},
        {"roles of the wrong kind", 200, R"({"data": {"applications": {"produits": {"roles": "lecture"}}}})", ""},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/access", c.status, c.body);
        // The pointer is tested before it is dereferenced. An empty text fails the second half and
        // falls to the next branch, where the exact message is left open.
        if (c.failure && *c.failure) {
            EXPECT_EQ(failureOf(AccessService().load()), QString::fromUtf8(c.failure)) << c.name;
        } else if (c.failure) {
            EXPECT_NE(failureOf(AccessService().load()), QStringLiteral("(no failure)")) << c.name;
        } else {
            const UserAccess access = kit::await(AccessService().load());
            EXPECT_TRUE(access.applications().isEmpty()) << c.name;
        }
    }
}

TEST_F(FocusServicesTest, CompanyFeaturesNeverFail)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        CompanyFeatures expected;
    };
    // horeca and product_order are on just for a JSON true, so "true" and 1 leave them off.
    // resellers, the third expected value, is off just for a JSON false, so the text "false"
    // leaves it on.
    const QList<Case> cases = {
        {"all on", 200, R"({"data": {"horeca": true, "product_order": true, "resellers": false}})", {true, true, false}},
        {"texts are not true", 200, R"({"data": {"horeca": "true", "product_order": 1, "resellers": "false"}})", {false, false, true}},
        {"absent", 200, R"({"data": {}})", {false, false, true}},
        {"refused", 403, R"({"data": {"horeca": true}})", {false, false, true}},
        {"not JSON", 200, "<html>", {false, false, true}},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/api/v1/company/features", c.status, c.body);
        EXPECT_EQ(kit::await(CompanyFeaturesService().features()), c.expected) << c.name;
    }
    expectSignedIn(backend.requests().first());

    // Here the connection itself fails, with no status to judge, and the result must still be the
    // default features.
    configure(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    EXPECT_EQ(kit::await(CompanyFeaturesService().features()), CompanyFeatures());
}

TEST_F(FocusServicesTest, DockPreferencesGetPutAndDelete)
{
    const QByteArray stored = R"({"data": {"families": [{"id": "rh", "hidden": true, "color": "#112233"}], "modules": {}}})";
    backend.on("GET", "/dock-preferences", 200, stored);
    backend.on("PUT", "/dock-preferences", 200, stored);
    backend.on("DELETE", "/dock-preferences", 200, R"({"data": {"families": [], "modules": {}}})");

    const DockPreferenceService service;
    const DockPreferences loaded = kit::await(service.load());
    ASSERT_EQ(loaded.families().size(), 1);
    EXPECT_TRUE(loaded.isFamilyHidden("rh"));

    const DockPreferences mine({{"clients", false, QColor(0xab, 0xcd, 0xef)}}, {{"clients", {{"codes_promo", true}}}});
    const DockPreferences saved = kit::await(service.save(testWrite(), mine));
    // The PUT answer holds the "rh" arrangement rather than the "clients" one sent, so this shows
    // that save returns what the server answered, not its argument.
    EXPECT_EQ(saved, loaded);
    EXPECT_TRUE(kit::await(service.reset(testWrite())).isEmpty());

    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 3);
    const QStringList methods = {"GET", "PUT", "DELETE"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].method, methods[i]);
        EXPECT_EQ(sent[i].path, "/dock-preferences");
        EXPECT_EQ(sent[i].header("accept"), "application/json") << i;
        // The content type is expected on GET and DELETE too, although their bodies are empty.
        EXPECT_EQ(sent[i].header("content-type"), "application/json") << i;
        expectSignedIn(sent[i]);
    }
    // Parsed values are compared, so the literal's spacing does not matter. The colour (0xab,
    // 0xcd, 0xef) must be written in upper case as #ABCDEF.
    EXPECT_EQ(json::parse(sent[1].body), Json::parse(R"({"families": [{"id": "clients", "hidden": false, "color": "#ABCDEF"}],
        "modules": {"clients": [{"id": "codes_promo", "hidden": true}]}})"));
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_TRUE(sent[2].body.isEmpty());
}

TEST_F(FocusServicesTest, DockPreferencesFailures)
{
    backend.on("GET", "/dock-preferences", 500, R"({"message": "boom"})");
    backend.on("PUT", "/dock-preferences", 403, "");
    backend.on("DELETE", "/dock-preferences", 404, "");
    const DockPreferenceService service;
    // The message is built from the status alone: the server's own "boom" is not passed on. Unlike
    // the access service, an HTTP error here is a failure, not an empty result.
    EXPECT_EQ(failureOf(service.load()), QString::fromUtf8("Menu non enregistré (HTTP 500)."));
    EXPECT_EQ(failureOf(service.save(testWrite(), DockPreferences())), QString::fromUtf8("Menu non enregistré (HTTP 403)."));
    EXPECT_EQ(failureOf(service.reset(testWrite())), QString::fromUtf8("Menu non enregistré (HTTP 404)."));

    // 2xx answers: no "data" object reads as the empty arrangement; a body that is
    // not JSON, or a malformed list, fails.
    backend.on("GET", "/dock-preferences", 200, R"({"data": null})");
    EXPECT_TRUE(kit::await(service.load()).isEmpty());
    backend.on("GET", "/dock-preferences", 200, R"([1, 2])");
    EXPECT_TRUE(kit::await(service.load()).isEmpty());
    // 204 counts as success, so its empty body is parsed and fails as an unexpected answer instead
    // of as an HTTP error.
    backend.on("GET", "/dock-preferences", 204, "");
    EXPECT_EQ(failureOf(service.load()), "Réponse inattendue du serveur.");
    backend.on("GET", "/dock-preferences", 200, "<html><body>Proxy</body></html>");
    EXPECT_EQ(failureOf(service.load()), "Réponse inattendue du serveur.");
    // The body is HTML again, but the status is judged first and decides the message.
    backend.on("GET", "/dock-preferences", 502, "<html><body>Bad gateway</body></html>");
    EXPECT_EQ(failureOf(service.load()), QString::fromUtf8("Menu non enregistré (HTTP 502)."));
    backend.on("GET", "/dock-preferences", 200, R"({"data": {"families": "rh"}})");
    EXPECT_THROW(kit::await(service.load()), FormatException);
}
