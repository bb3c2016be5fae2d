/*
 * Checks what CommunicationService puts on the wire and what it makes of the answers, using the
 * fake backend of the base fixture. A test sets the answers, awaits a service coroutine through
 * kit::await, then reads the recorded requests back from the backend. One table pins method, path,
 * query and body; the other service tests cover decoding at the receiving end, the base address,
 * identifiers, answer handling and the OAuth link. The Peppol text is a plain function of a JSON
 * value and needs no backend.
 */
#include "communication/services/communication_service.h"
#include "service_test_kit.h"
#include "support/test_write.h"

#include <gtest/gtest.h>

namespace {

class CommunicationServiceTest : public ServiceTestBase {};

using Call = std::function<QCoro::Task<Json>(const CommunicationService&)>;

} // namespace

// Each row makes one call and compares the single request it produced, byte for byte. The order of
// query parameters and of JSON keys is therefore part of the check: updateQuota must write
// per_minute before per_day.
TEST_F(CommunicationServiceTest, RequestsCarryTheirMethodPathQueryAndBody)
{
    answerEverything(backend, R"({"data":{}})");
    Json method = Json::object();
    method["name"] = "SMTP";
    // These values hold characters with a meaning of their own in a query. Left raw, the "&" and
    // "=" of "c&d=e" would turn it into a second parameter, so it has to travel as c%26d%3De.
    const QStringList three{QStringLiteral("a@b.be"), QStringLiteral("+32 470 12 34 56"), QStringLiteral("c&d=e")};
    struct Case {
        const char* name;
        Call call;
        const char* method;
        const char* target; // as sent, below the base
        const char* body;   // "" for none
    };
    // The rows also fix what happens to loose input: a search of three blanks drops the q
    // parameter, " Dupont " is trimmed, and a missing channel or an empty recipient list leaves
    // its parameter out. GET rows expect no body, DELETE rows "{}". The lambdas capture their
    // arguments by copy, so the table keeps them alive while a call runs.
    const Case cases[] = {
        {"composer", [](auto& s) { return s.composer(); }, "GET", "/communication/composer", ""},
        {"recipients", [](auto& s) { return s.recipients("sms", "+32 4"); }, "GET", "/communication/recipients?type=sms&q=%2B32%204", ""},
        {"send", [method](auto& s) { return s.sendMessage(testWrite(), method); }, "POST", "/communication/composer", R"({"name":"SMTP"})"},
        {"journal without filters", [](auto& s) { return s.journal("", 1, "   ", ""); }, "GET", "/communication/messages?page=1&per_page=30", ""},
        {"journal filtered", [](auto& s) { return s.journal("sms", 2, " Dupont ", "failed"); }, "GET",
         "/communication/messages?q=Dupont&channel=sms&status=failed&page=2&per_page=30", ""},
        {"message", [](auto& s) { return s.message("a/b?c d"); }, "GET", "/communication/messages/a%2Fb%3Fc%20d?with_body=1", ""},
        {"client, all channels, no recipients", [](auto& s) { return s.clientCommunications(std::nullopt, "42", 1, {}); }, "GET",
         "/communication/messages?client_id=42&page=1&per_page=30", ""},
        {"client, three recipients in order", [three](auto& s) { return s.clientCommunications(QStringLiteral("email"), "42", 3, three); },
         "GET",
         "/communication/messages?channel=email&client_id=42&recipients%5B%5D=a%40b.be&recipients%5B%5D=%2B32%20470%2012%2034%2056&"
         "recipients%5B%5D=c%26d%3De&page=3&per_page=30",
         ""},
        {"document e-mails", [](auto& s) { return s.documentEmails("webshop-order:7"); }, "GET",
         "/communication/messages?document_ref=webshop-order%3A7&per_page=100", ""},
        {"quotas", [](auto& s) { return s.quotas(); }, "GET", "/communication/quotas", ""},
        {"quota", [](auto& s) { return s.updateQuota(testWrite(), "sms", 10, 500); }, "PUT", "/communication/quotas/sms", R"({"per_minute":10,"per_day":500})"},
        {"opt-outs by default", [](auto& s) { return s.optOuts(); }, "GET", "/communication/opt-outs?page=1", ""},
        {"opt-outs searched", [](auto& s) { return s.optOuts(4, " x@y.be "); }, "GET", "/communication/opt-outs?q=x%40y.be&page=4", ""},
        {"add opt-out", [](auto& s) { return s.addOptOut(testWrite(), "sms", "+32 470"); }, "POST", "/communication/opt-outs",
         R"({"channel":"sms","recipient":"+32 470"})"},
        {"remove opt-out", [](auto& s) { return s.removeOptOut(testWrite(), 9); }, "DELETE", "/communication/opt-outs/9", "{}"},
        {"methods", [](auto& s) { return s.sendingMethods(); }, "GET", "/communication/sending-methods", ""},
        {"new method", [method](auto& s) { return s.saveSendingMethod(testWrite(), std::nullopt, method); }, "POST", "/communication/sending-methods",
         R"({"name":"SMTP"})"},
        {"method", [method](auto& s) { return s.saveSendingMethod(testWrite(), 5, method); }, "PUT", "/communication/sending-methods/5", R"({"name":"SMTP"})"},
        {"delete method", [](auto& s) { return s.deleteSendingMethod(testWrite(), 5); }, "DELETE", "/communication/sending-methods/5", "{}"},
        {"test method", [](auto& s) { return s.testSendingMethod(testWrite(), 5, "a@b.be"); }, "POST", "/communication/sending-methods/5/test",
         R"({"recipient":"a@b.be"})"},
        {"templates", [](auto& s) { return s.templates(); }, "GET", "/communication/templates", ""},
        {"template", [](auto& s) { return s.template_("invoice sent"); }, "GET", "/communication/templates/invoice%20sent", ""},
        {"reset template", [](auto& s) { return s.resetTemplate(testWrite(), "invoice", "email", "fr"); }, "DELETE", "/communication/templates/invoice/email/fr",
         "{}"},
        {"test template", [](auto& s) { return s.test(testWrite(), "invoice", "email", "nl", "a@b.be"); }, "POST", "/communication/templates/invoice/test",
         R"({"channel":"email","locale":"nl","recipient":"a@b.be"})"},
        {"preview", [method](auto& s) { return s.preview(testWrite(), "invoice", "sms", "fr", method); }, "POST", "/communication/templates/invoice/preview",
         R"({"channel":"sms","locale":"fr","draft":{"name":"SMTP"}})"},
        {"save template", [method](auto& s) { return s.saveTemplate(testWrite(), "invoice", "sms", "en", method); }, "PUT",
         "/communication/templates/invoice/sms/en", R"({"name":"SMTP"})"},
        {"branding", [](auto& s) { return s.branding(); }, "GET", "/communication/branding", ""},
        {"save branding", [method](auto& s) { return s.saveBranding(testWrite(), method); }, "PUT", "/communication/branding", R"({"name":"SMTP"})"},
    };
    const CommunicationService service;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Without this the second row would find two requests, and requests()[0] would still be
        // the first row's.
        backend.clearRequests();
        kit::await(entry.call(service));
        ASSERT_EQ(backend.requests().size(), 1);
        const RecordedRequest sent = backend.requests()[0];
        EXPECT_EQ(sent.method, entry.method);
        // "/g" is the path of the configured base and is left out of the table: the quotas row
        // expects "/g/communication/quotas".
        EXPECT_EQ(sent.target, "/g" + QString::fromUtf8(entry.target));
        EXPECT_EQ(sent.body, QByteArray(entry.body));
        EXPECT_EQ(sent.header("accept"), "application/json");
        // Expected on GET requests too, although they carry no body.
        EXPECT_EQ(sent.header("content-type"), "application/json");
    }
}

// Complements the table from the receiving end: the values are decoded again and must equal the
// originals, in the order given.
TEST_F(CommunicationServiceTest, RecipientsArriveIntactAndInOrder)
{
    answerEverything(backend, R"({"data":[]})");
    const CommunicationService service;
    const QStringList recipients{QStringLiteral("+32 470 12 34 56"), QStringLiteral("marie@exemple.be"), QStringLiteral("a+b@c.be")};
    kit::await(service.clientCommunications(std::nullopt, QStringLiteral("42"), 1, recipients));
    // Read back by the server's own decoder: a "+" that travelled raw would be a blank.
    EXPECT_EQ(valuesOf(backend.requests().at(0), "recipients[]"), recipients);
    // The second request of this test, hence index 1 below. Here the "+" travels in a single
    // parameter instead of a list.
    kit::await(service.recipients(QStringLiteral("sms"), QStringLiteral("+32 470 12 34 56")));
    EXPECT_EQ(valuesOf(backend.requests().at(1), "q"), QStringList{"+32 470 12 34 56"});
}

TEST_F(CommunicationServiceTest, BaseIsReadOnEveryRequestWithOneSlashRemoved)
{
    answerEverything(backend, "{}");
    // Built before the configuration changes, so the later call shows that the service does not
    // hold on to the base it first used.
    const CommunicationService service;
    kit::await(service.quotas());
    // The new base ends in two slashes and one is taken off: "/other//" becomes "/other/", and
    // adding "/communication" gives "/other//communication".
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/other//\n").arg(backend.baseUrl()));
    EXPECT_EQ(CommunicationService::_base(), backend.baseUrl() + "/other//communication");
    kit::await(service.quotas());
    EXPECT_EQ(backend.requests().at(0).target, "/g/communication/quotas");
    EXPECT_EQ(backend.requests().at(1).target, "/other//communication/quotas");
}

TEST_F(CommunicationServiceTest, IdentifiersStayOneSegment)
{
    answerEverything(backend, "{}");
    const CommunicationService service;
    kit::await(service.message(QStringLiteral("a/b?c d")));
    // path is the decoded form and target the raw one. An unescaped "/" would make two segments
    // and an unescaped "?" would start the query.
    EXPECT_EQ(backend.requests().at(0).path, "/g/communication/messages/a/b?c d");
    EXPECT_EQ(backend.requests().at(0).target, "/g/communication/messages/a%2Fb%3Fc%20d?with_body=1");
    // ".." would climb above the collection: refused before any request.
    EXPECT_EQ(failureOf([&] { kit::await(service.message(QStringLiteral(".."))); }), "Identifiant invalide.");
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(CommunicationServiceTest, AnswersFollowTheAreaRule)
{
    const CommunicationService service;
    // The shared check gets the route, the refusal text expected here and a callable instead of a
    // task, which lets it start a fresh call when it needs one.
    checkAnswerRule(backend, "GET", "/g/communication/quotas", QStringLiteral("Accès refusé : permission Gestion manquante."),
                    ListAnswer::Fails, [&] { return service.quotas(); });
}

TEST_F(CommunicationServiceTest, OauthUrlIsTextOrEmpty)
{
    // One answer for each of the four calls below, in order: a link, data without a url, no data,
    // and a null url. The last three must come out as an empty string instead of failing.
    backend.onSequence("POST", "/g/communication/sending-methods/3/oauth/start",
                       {FakeResponse::json(200, R"({"data":{"url":"https://login.example/consent?x=1"}})"),
                        FakeResponse::json(200, R"({"data":{}})"), FakeResponse::json(200, "{}"),
                        FakeResponse::json(200, R"({"data":{"url":null}})")});
    const CommunicationService service;
    EXPECT_EQ(kit::await(service.sendingMethodOauthUrl(testWrite(), 3)), "https://login.example/consent?x=1");
    EXPECT_EQ(backend.requests().at(0).body, "{}");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kit::await(service.sendingMethodOauthUrl(testWrite(), 3)), "");
}

// A value that is not an object, such as null or the string "active", means no account. An empty
// object is an account whose missing counts read as 0.
TEST(PeppolLicenseText, ReadsTheLicense)
{
    struct Case {
        const char* license;
        const char* text;
    };
    // Storage is divided by 1048576 and rounded: 3200000 gives about 3.05, shown as 3, while
    // 524287 is one byte short of a half and shows 0. A limit that is absent or 0 leaves the
    // storage part out. The message count is not rounded, so 12.5 stays 12.5.
    const Case cases[] = {
        {"null", "Compte Peppol non configuré."},
        {R"("active")", "Compte Peppol non configuré."},
        {"{}", "0 / 0 envois ce mois-ci (licence Peppyrus)"},
        {R"({"messages_sent":0,"messages_limit":100})", "0 / 100 envois ce mois-ci (licence Peppyrus)"},
        {R"({"messages_sent":12,"messages_limit":500,"storage_used_bytes":3200000,"storage_limit_bytes":1073741824})",
         "12 / 500 envois ce mois-ci (licence Peppyrus) · stockage 3 Mo / 1024 Mo"},
        {R"({"messages_sent":12.5,"messages_limit":500,"storage_limit_bytes":0})", "12.5 / 500 envois ce mois-ci (licence Peppyrus)"},
        // Exactly half a megabyte goes up, and so does a limit of one and a half.
        {R"({"messages_sent":1,"messages_limit":2,"storage_used_bytes":524288,"storage_limit_bytes":1572864})",
         "1 / 2 envois ce mois-ci (licence Peppyrus) · stockage 1 Mo / 2 Mo"},
        {R"({"messages_sent":1,"messages_limit":2,"storage_used_bytes":524287,"storage_limit_bytes":1048576})",
         "1 / 2 envois ce mois-ci (licence Peppyrus) · stockage 0 Mo / 1 Mo"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.license);
        EXPECT_EQ(peppolLicenseText(Json::parse(entry.license)), QString::fromUtf8(entry.text));
    }
}
