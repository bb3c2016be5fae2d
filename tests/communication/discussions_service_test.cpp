/*
 * Checks the HTTP traffic of DiscussionsService against a fake backend: a test sets the canned
 * answer, awaits a call on the service, then reads the recorded request for its method, target,
 * headers and body. Requests pile up in the backend, so a test either clears them or picks them by
 * index in sending order. Failed calls are checked by the French sentence they raise. The last
 * test leaves the network aside and looks at the change counter shared by the whole process.
 */
#include "communication/services/discussions_service.h"
#include "service_test_kit.h"
#include "support/test_write.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class DiscussionsServiceTest : public ServiceTestBase {
protected:
    DiscussionsService service;
};

} // namespace

TEST_F(DiscussionsServiceTest, RequestsCarryTheirMethodPathQueryAndBody)
{
    answerEverything(backend, "{}");
    const Json subject = Json::parse(R"({"app":"gestion","type":"chantier","id":"12","label":"Villa"})");
    // Same subject with an empty id: the create row that uses it expects no subject key in the
    // body.
    const Json blankSubject = Json::parse(R"({"app":"gestion","type":"chantier","id":"","label":"Villa"})");
    using Call = std::function<QCoro::Task<Json>(const DiscussionsService&)>;
    // The call is stored as a function, not started here, so its request leaves inside the loop,
    // after the log was cleared.
    struct Case {
        const char* name;
        Call call;
        const char* method;
        const char* target; // below the base
        const char* body;
    };
    // The rows also fix what is left out: "open" and false flags add no query key, and a blank
    // search drops q for discussions and subjects, while participants keeps a bare q. Searches,
    // message bodies and invitations are trimmed, but the title " Chantier " goes out untouched. A
    // space becomes + in a query and %20 in a path. A POST or DELETE with nothing to say still
    // sends {}.
    const Case cases[] = {
        {"open, no flags", [](auto& s) { return s.discussions("   ", "open", false, false, false, 1); }, "GET", "/discussions?page=1&per_page=30",
         ""},
        {"all filters", [](auto& s) { return s.discussions(" a b ", "all", true, true, true, 2); }, "GET",
         "/discussions?q=a+b&status=all&mine=1&unread=1&mentions=1&page=2&per_page=30", ""},
        {"a literal plus", [](auto& s) { return s.discussions("C++", "closed", false, true, false, 1); }, "GET",
         "/discussions?q=C%2B%2B&status=closed&unread=1&page=1&per_page=30", ""},
        {"badges", [](auto& s) { return s.badges(); }, "GET", "/discussions/badges", ""},
        {"create", [subject](auto& s) { return s.create(testWrite(), {"u-1", "u 2"}, subject, " Chantier ", "private"); }, "POST", "/discussions",
         R"({"title":" Chantier ","visibility":"private","subject":{"app":"gestion","type":"chantier","id":"12","label":"Villa"},)"
         R"("participants":[{"user_ref":"u-1"},{"user_ref":"u 2"}]})"},
        {"create, blank subject, nobody", [blankSubject](auto& s) { return s.create(testWrite(), {}, blankSubject, "T", "public"); }, "POST", "/discussions",
         R"({"title":"T","visibility":"public"})"},
        {"participants, empty search", [](auto& s) { return s.participants("  "); }, "GET", "/discussions/participants?q", ""},
        {"participants", [](auto& s) { return s.participants(" Marie Dupont "); }, "GET", "/discussions/participants?q=Marie+Dupont", ""},
        {"subjects, empty search", [](auto& s) { return s.subjects(" ", "quote"); }, "GET", "/discussions/objets?type=quote", ""},
        {"subjects", [](auto& s) { return s.subjects("villa", "chantier"); }, "GET", "/discussions/objets?type=chantier&q=villa", ""},
        {"discussion", [](auto& s) { return s.discussion("a/b?c d"); }, "GET", "/discussions/a%2Fb%3Fc%20d?page=1&per_page=50", ""},
        {"read", [](auto& s) { return s.read(testWrite(), "7"); }, "POST", "/discussions/7/read", "{}"},
        {"empty message", [](auto& s) { return s.sendMessage(testWrite(), "7", "   ", {}, false); }, "POST", "/discussions/7/messages", "{}"},
        {"note", [](auto& s) { return s.sendMessage(testWrite(), "7", " Vu ", {}, true); }, "POST", "/discussions/7/messages",
         R"({"body":"Vu","internal_note":true})"},
        {"transition", [](auto& s) { return s.transition(testWrite(), "7", "archive"); }, "POST", "/discussions/7/archive", "{}"},
        {"destroy", [](auto& s) { return s.destroy(testWrite(), "7"); }, "DELETE", "/discussions/7", "{}"},
        {"journal", [](auto& s) { return s.journal("7"); }, "GET", "/discussions/7/journal", ""},
        {"externals", [](auto& s) { return s.externals("7"); }, "GET", "/discussions/7/externals", ""},
        {"invite, blank name", [](auto& s) { return s.inviteExternal(testWrite(), "7", " client@x.be ", "  "); }, "POST", "/discussions/7/externals",
         R"({"email":"client@x.be"})"},
        {"invite", [](auto& s) { return s.inviteExternal(testWrite(), "7", "client@x.be", " Jean "); }, "POST", "/discussions/7/externals",
         R"({"email":"client@x.be","name":"Jean"})"},
        {"revoke", [](auto& s) { return s.revokeExternal(testWrite(), "7", "e/1"); }, "DELETE", "/discussions/7/externals/e%2F1", "{}"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Without this the log would still hold the earlier rows, and both the size and index 0
        // below would be wrong.
        backend.clearRequests();
        kit::await(entry.call(service));
        ASSERT_EQ(backend.requests().size(), 1);
        const RecordedRequest sent = backend.requests()[0];
        EXPECT_EQ(sent.method, entry.method);
        // The target is compared as sent, still percent-encoded; "/g" is the path of the
        // configured base.
        EXPECT_EQ(sent.target, "/g" + QString::fromUtf8(entry.target));
        EXPECT_EQ(sent.body, QByteArray(entry.body));
        EXPECT_EQ(sent.header("accept"), "application/json");
        EXPECT_EQ(sent.header("content-type"), "application/json");
    }
    EXPECT_EQ(DiscussionsService::_base(), backend.baseUrl() + "/g/discussions");
}

TEST_F(DiscussionsServiceTest, QueriesReadBackByTheServer)
{
    answerEverything(backend, "{}");
    kit::await(service.discussions(QStringLiteral("a b"), QStringLiteral("all"), false, false, false, 1));
    kit::await(service.participants(QString()));
    kit::await(service.discussions(QStringLiteral("+32 470 12 34 56"), QString(), false, false, false, 1));
    const QList<RecordedRequest> sent = backend.requests();
    EXPECT_EQ(sent[0].query, "q=a+b&status=all&page=1&per_page=30");
    EXPECT_EQ(valuesOf(sent[0], "q"), QStringList{"a b"});
    EXPECT_EQ(sent[1].query, "q");
    // One empty string, not an empty list: the key reached the server, without a value.
    EXPECT_EQ(valuesOf(sent[1], "q"), QStringList{QString()});
    // A bare + reads back as a space in a query, so the plus of the phone number has to travel as
    // %2B while the spaces become +.
    EXPECT_EQ(sent[2].query, "q=%2B32+470+12+34+56&page=1&per_page=30");
    EXPECT_EQ(valuesOf(sent[2], "q"), QStringList{"+32 470 12 34 56"});
}

TEST_F(DiscussionsServiceTest, IdentifiersStayOneSegment)
{
    answerEverything(backend, "{}");
    kit::await(service.read(testWrite(), QStringLiteral("a/b?c d")));
    // The path is the decoded form, so the slash and question mark show again here; the table
    // above checks the same id encoded as a%2Fb%3Fc%20d.
    EXPECT_EQ(backend.requests().at(0).path, "/g/discussions/a/b?c d/read");
    // Percent-encoding leaves dots as they are, so ".." would stay a parent segment and the DELETE
    // would aim at another address. The service refuses it instead.
    EXPECT_EQ(failureOf([&] { kit::await(service.destroy(testWrite(), QStringLiteral(".."))); }), "Identifiant invalide.");
    EXPECT_EQ(failureOf([&] { kit::await(service.revokeExternal(testWrite(), QStringLiteral("7"), QStringLiteral(".."))); }), "Identifiant invalide.");
    // Still the single read from above: both refusals came before anything was sent.
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(DiscussionsServiceTest, AnswersFollowTheAreaRule)
{
    checkAnswerRule(backend, "POST", "/g/discussions/7/read", QStringLiteral("Accès refusé : permission Discussions manquante."),
                    ListAnswer::Fails, [&] { return service.read(testWrite(), QStringLiteral("7")); });
}

TEST_F(DiscussionsServiceTest, MessageWithFilesIsAForm)
{
    backend.on("POST", "/g/discussions/7/messages", 201, R"({"data":{"id":"m1"}})");
    // 3008 bytes. The first eight hold CR LF, which multipart also uses to end its lines, so
    // comparing the content below shows the file is not cut or altered there.
    const QByteArray photo = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, 'x');
    const Json answer = kit::await(service.sendMessage(testWrite(),
        QStringLiteral("7"), QStringLiteral(" Voir photo "),
        {{QStringLiteral("attachments[]"), QStringLiteral("/tmp/chantier/photo 1.png"), "image/png", photo}}, true));
    EXPECT_EQ(answer["data"]["id"], "m1");
    const RecordedRequest sent = backend.requests().at(0);
    EXPECT_EQ(sent.header("accept"), "application/json");
    // The boundary is not fixed, so only the start of the header is compared.
    EXPECT_TRUE(sent.header("content-type").startsWith("multipart/form-data; boundary="));
    ASSERT_EQ(sent.parts.size(), 3);
    // Parts come ordered by name.
    EXPECT_EQ(sent.parts[0].name, "attachments[]");
    // Just the last segment of the local path is sent, not the folders.
    EXPECT_EQ(sent.parts[0].fileName, "photo 1.png");
    EXPECT_EQ(sent.parts[0].contentType, "image/png");
    EXPECT_EQ(sent.parts[0].content, photo);
    EXPECT_EQ(sent.parts[1].name, "body");
    EXPECT_EQ(sent.parts[1].content, "Voir photo");
    EXPECT_EQ(sent.parts[2].name, "internal_note");
    // A form field is text, so the flag travels as the word true rather than a JSON boolean.
    EXPECT_EQ(sent.parts[2].content, "true");
}

TEST_F(DiscussionsServiceTest, PdfAsksOnlyForAPdf)
{
    // The length is given because of the zero byte: without it the array would stop after the 9
    // bytes before it instead of holding 11.
    const QByteArray pdf("%PDF-1.7\n\0\x01", 11);
    backend.on("GET", "/g/discussions/7/export.pdf", [pdf](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, pdf);
        answer.contentType = "application/pdf";
        return answer;
    });
    EXPECT_EQ(kit::await(service.pdf(QStringLiteral("7"))), pdf);
    const RecordedRequest sent = backend.requests().at(0);
    EXPECT_EQ(sent.header("accept"), "application/pdf");
    // Unlike the JSON GETs of the table, this request names no content type.
    EXPECT_FALSE(sent.hasHeader("content-type"));
    // Registering the route again replaces its answer. The failure shows the fixed permission
    // sentence, not the server's "non".
    backend.on("GET", "/g/discussions/7/export.pdf", 403, R"({"message":"non"})");
    EXPECT_EQ(failureOf([&] { kit::await(service.pdf(QStringLiteral("7"))); }), "Accès refusé : permission Discussions manquante.");
}

TEST(DiscussionsChanges, OneCounterForTheProcess)
{
    DiscussionsChanges& changes = DiscussionsService::changes();
    EXPECT_EQ(&changes, &DiscussionsService::changes());
    QSignalSpy spy(&changes, &DiscussionsChanges::changed);
    // The counter lives as long as the process and other tests may have raised it, so only the
    // difference is checked.
    const int before = changes.value();
    changes.raise();
    EXPECT_EQ(changes.value(), before + 1);
    EXPECT_EQ(spy.count(), 1);
}
