/*
 * Checks how the business settings service builds its requests and turns answers into JSON or into
 * a French failure text. A fake backend answers for two base URLs, told apart by their path, and
 * records what was sent. Multipart requests go to a second server that keeps the raw bytes, so
 * that their structure can be parsed back and compared. The failure cases are tables: each row
 * replaces the route's answer, makes one call and compares the text.
 */
#include "core/config/app_config.h"
#include "core/settings_kit/business_settings_service.h"
#include "core/utils/exceptions.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include "raw_capture_server.h"
#include "settings_test_kit.h"
#include "support/test_write.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BusinessSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both bases end in a slash and the service's paths begin with one; the routes registered
        // below have single slashes, so the join must not double them. Later tests load bases
        // without the final slash.
        AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/api/v1/\nWEBSHOP_API_BASE_URL=%1/shop/\n").arg(backend.baseUrl()));
    }
    void TearDown() override { AppConfig::unload(); }

    static Json partsOf(const RawCaptureServer::Captured& request) { return settingsMultipartParts(request); }

    FakeBackend backend;
    // Not named in the tests: it is there for the signed-in state behind the "Bearer test-token"
    // header they expect.
    TestSession session;
    BusinessSettingsService service;
};

} // namespace

TEST_F(BusinessSettingsTest, AnswersAndFailureTexts)
{
    const QByteArray html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString failure; // empty: succeeds with result
        // Compared as dumped text, so key order and number format count: {"b":2,"a":1} must not be
        // sorted and 21.0 must not become 21.
        const char* result;
    };
    // On a 403 a named permission wins over the message. On a 422 the first text of the first
    // field wins, and empty errors fall back to the message. Without a usable text the status is
    // given. On success an empty 204 becomes {}, and a list or a number is wrapped under "data",
    // so callers get an object in these cases.
    const Case cases[] = {
        {"403 permission", 403, R"({"permission":"gestion.settings.manage","message":"Non"})",
         "Accès refusé (permission gestion.settings.manage).", nullptr},
        {"403 message", 403, R"({"message":"Réservé aux administrateurs."})", "Réservé aux administrateurs.", nullptr},
        {"403 null permission", 403, R"({"permission":null})", "Accès refusé.", nullptr},
        {"403 empty", 403, "", "Accès refusé.", nullptr},
        {"422 first field error", 422, R"({"message":"Invalide","errors":{"iban":["IBAN requis","IBAN trop court"],"bic":["BIC"]}})",
         "IBAN requis", nullptr},
        {"422 empty errors", 422, R"({"message":"Invalide","errors":{}})", "Invalide", nullptr},
        {"422 empty list", 422, R"({"message":"Invalide","errors":{"iban":[]}})", "Invalide", nullptr},
        {"500 empty", 500, "", "Erreur 500.", nullptr},
        {"500 list", 500, "[1]", "Erreur 500.", nullptr},
        {"502 HTML", 502, html, "Le serveur a rencontré une erreur (502). Réessayez plus tard.", nullptr},
        {"500 null message", 500, R"({"message":null})", "Erreur 500.", nullptr},
        {"204 empty", 204, "", {}, "{}"},
        {"200 list", 200, R"([{"id":1}])", {}, R"({"data":[{"id":1}]})"},
        {"200 number", 200, "21.0", {}, R"({"data":21.0})"},
        {"200 object", 200, R"({"data":{"b":2,"a":1}})", {}, R"({"data":{"b":2,"a":1}})"},
    };
    for (const Case& c : cases) {
        // Registering the same route again replaces its answer, which lets one path serve the
        // whole table.
        backend.on("GET", "/api/v1/settings/general", c.status, c.body);
        if (c.failure.isEmpty())
            EXPECT_EQ(kit::await(service.gestion("/settings/general")).dump(), std::string(c.result)) << c.name;
        else
            EXPECT_EQ(settingsFailureOf(service.gestion("/settings/general")), c.failure) << c.name;
    }
    // A success that is not JSON (a proxy's page) fails: nothing was read, nothing may be taken as saved.
    for (const QByteArray body : {html, QByteArray("OK")}) {
        backend.on("GET", "/api/v1/settings/general", 200, body);
        EXPECT_EQ(settingsFailureOf(service.gestion("/settings/general")), "Réponse inattendue du serveur.") << body.constData();
    }
}

TEST_F(BusinessSettingsTest, RequestsOnBothBackends)
{
    backend.on("PUT", "/api/v1/settings/tax-rules/4", 200, R"({"data":{}})");
    backend.on("DELETE", "/api/v1/quote-types/2", 204, "");
    backend.on("GET", "/shop/settings/integrations", 200, R"([])");
    backend.on("POST", "/shop/settings/printing", 201, R"({"ok":true})");

    Json body = Json::object();
    body["legal_mention"] = "Autoliquidation";
    // The service's gestion paths are given whole after the base, while its webshop calls add
    // "/settings" themselves: "/integrations" below becomes "/shop/settings/integrations".
    kit::await(service.gestionWrite(testWrite(), "PUT", "/settings/tax-rules/4", body));
    kit::await(service.gestionWrite(testWrite(), "DELETE", "/quote-types/2"));
    EXPECT_EQ(kit::await(service.webshop("/integrations"))["data"], Json::array());
    kit::await(service.webshopWrite(testWrite(), "POST", "/printing", Json::object()));

    const QList<RecordedRequest> sent = backend.requests();
    // Fatal on a mismatch, because the entries are read by index below.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].body, R"({"legal_mention":"Autoliquidation"})");
    // No body is no body, not "null".
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_TRUE(sent[1].body.isEmpty());
    EXPECT_EQ(sent[2].path, "/shop/settings/integrations");
    EXPECT_EQ(sent[3].body, "{}");
    // The JSON content type is expected on the GET and on the DELETE without a body as well.
    for (const RecordedRequest& request : sent) {
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(request.header("authorization"), "Bearer test-token");
    }

    // The webshop base is read on every call.
    AppConfig::loadText(QStringLiteral("WEBSHOP_API_BASE_URL=%1/other\n").arg(backend.baseUrl()));
    backend.on("GET", "/other/settings/carrier-reasons", 200, R"({"data":[]})");
    kit::await(service.webshop("/carrier-reasons"));
    EXPECT_EQ(backend.count("GET", "/other/settings/carrier-reasons"), 1);
}

TEST_F(BusinessSettingsTest, PreviewPdf)
{
    const SettingsTextFields fields = {{"template", "moderne"}, {"remove_logo", "1"}};
    // A preview needs a success status and a body that starts like a PDF. In the table below
    // "%PDF" without its hyphen fails despite the 200, and a body with the full start fails
    // because of its 404.
    backend.on("POST", "/api/v1/settings/documents/preview", 200, "%PDF-1.7\n...");
    EXPECT_EQ(kit::await(service.gestionPdf(testWrite(), fields)), "%PDF-1.7\n...");
    EXPECT_EQ(backend.requests().last().header("accept"), "application/pdf");

    struct Case {
        int status;
        QByteArray body;
        const char* failure;
    };
    // When the preview fails, a message in the JSON body is shown if there is one, even on a 200,
    // and a number such as 12 is shown as text. A null message or an HTML page falls back to the
    // status.
    const Case cases[] = {
        {200, "%PDF", "Aperçu indisponible (200)."},
        {200, R"({"message":"Modèle inconnu"})", "Modèle inconnu"},
        {500, R"({"message":null})", "Aperçu indisponible (500)."},
        {422, R"({"message":12})", "12"},
        {503, "<html>indisponible</html>", "Aperçu indisponible (503)."},
        {404, "%PDF-1.7 but refused", "Aperçu indisponible (404)."},
    };
    for (const Case& c : cases) {
        backend.on("POST", "/api/v1/settings/documents/preview", c.status, c.body);
        EXPECT_EQ(settingsFailureOf(service.gestionPdf(testWrite(), fields)), c.failure) << c.body.toStdString();
    }
}

TEST_F(BusinessSettingsTest, MultipartBodiesReadByAServerParser)
{
    RawCaptureServer raw(R"({"data":{"logo_url":"https://x/logo.png"}})");
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/api/v1\n").arg(raw.baseUrl()));
    // The length is given because the data holds a zero byte, where a plain C string would end. It
    // also holds CR LF, which a multipart parser could mistake for the end of a part.
    const QByteArray logo("\x89PNG\r\n\x1a\n\x00\x01\xff", 11);
    // Includes an accent and an empty value: both must arrive, the empty one as a field and not
    // left out.
    const SettingsTextFields fields = {{"template", "classique"}, {"primary", "#1F3A5F"}, {"font", "Inter é"}, {"remove_logo", ""}};

    const Json saved = kit::await(service.gestionMultipart(testWrite(), fields, logo, QStringLiteral("/home/marie/Images/logo société.png")));
    EXPECT_EQ(saved["data"]["logo_url"], "https://x/logo.png");
    // Not a PDF: the preview fails, but its request went out.
    EXPECT_EQ(settingsFailureOf(service.gestionPdf(testWrite(), fields)), "Aperçu indisponible (200).");

    ASSERT_EQ(raw.captured.size(), 2);
    EXPECT_TRUE(raw.captured[0].head.startsWith("POST /api/v1/settings/documents HTTP/1.1"));
    EXPECT_TRUE(raw.captured[1].head.startsWith("POST /api/v1/settings/documents/preview HTTP/1.1"));
    EXPECT_EQ(raw.captured[0].header("accept"), "application/json");
    EXPECT_EQ(raw.captured[1].header("accept"), "application/pdf");
    EXPECT_EQ(raw.captured[0].header("authorization"), "Bearer test-token");
    const Json withLogo = partsOf(raw.captured[0]);
    // The fields come as an array of pairs, so their order is checked along with their values.
    EXPECT_EQ(withLogo["fields"], Json::parse(R"([["template","classique"],["primary","#1F3A5F"],["font","Inter é"],["remove_logo",""]])"));
    ASSERT_EQ(withLogo["files"].size(), 1u);
    EXPECT_EQ(withLogo["files"][0]["name"], "logo");
    // The base name only, never the local path.
    EXPECT_EQ(withLogo["files"][0]["filename"], "logo société.png");
    // The parsed parts are JSON, which cannot hold raw bytes, so the file is carried as base64 and
    // decoded for a comparison byte by byte.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(withLogo["files"][0]["base64"].get<std::string>())), logo);
    const Json withoutLogo = partsOf(raw.captured[1]);
    EXPECT_EQ(withoutLogo["fields"], withLogo["fields"]);
    EXPECT_TRUE(withoutLogo["files"].empty());
}

TEST_F(BusinessSettingsTest, MultipartFailures)
{
    struct Case {
        int status;
        QByteArray body;
        const char* failure;
    };
    // Unlike the JSON calls, a 403 that only names a permission gives the plain status text here.
    // A field error still wins over the general message.
    const Case cases[] = {
        {403, R"({"permission":"gestion.settings.manage"})", "Erreur 403."},
        {403, R"({"message":"Refusé"})", "Refusé"},
        {422, R"({"errors":{"logo":["Le logo est trop lourd."]},"message":"Invalide"})", "Le logo est trop lourd."},
        {500, "", "Erreur 500."},
        // The status is read before the body: a refusal's page says why, in French.
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>",
         "Le serveur a rencontré une erreur (502). Réessayez plus tard."},
        {413, "<html><body>Request Entity Too Large</body></html>", "Fichier ou contenu trop volumineux."},
        // A success that is not JSON: French, not the parser's English.
        {200, "<html/>", "Réponse inattendue du serveur."},
    };
    for (const Case& c : cases) {
        backend.on("POST", "/api/v1/settings/documents", c.status, c.body);
        EXPECT_EQ(settingsFailureOf(service.gestionMultipart(testWrite(), {{"template", "x"}})), c.failure) << c.body.toStdString();
    }
    // A list answered to an upload is wrapped under "data" too, as in the plain JSON calls.
    backend.on("POST", "/api/v1/settings/documents", 201, "[3]");
    EXPECT_EQ(kit::await(service.gestionMultipart(testWrite(), {{"template", "x"}})).dump(), R"({"data":[3]})");
}
