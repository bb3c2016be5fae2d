/*
 * Drives MailService against a fake HTTP backend and checks both directions: what a call puts on
 * the wire, and what it makes of the answer. A test registers canned answers, runs a call to its
 * end with kit::await, then compares the recorded request or the returned value; failureOf gives
 * the message of a call that fails. Answers have to be registered before the call that needs them,
 * and requests pile up in sending order until they are cleared.
 */
#include "communication/services/mail_service.h"
#include "service_test_kit.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

class MailServiceTest : public ServiceTestBase {
protected:
    MailService service;
};

Json targets() { return Json::parse(R"([{"app":"gestion","type":"client","id":"42","label":"Dupont"}])"); }

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

} // namespace

TEST_F(MailServiceTest, RequestsCarryTheirMethodPathQueryAndBody)
{
    answerEverything(backend, "{}");
    const Json mailbox = 3; // ids travel as text, whatever their JSON type
    const Json uid = 1234;
    // The preview and send cases expect these exact bytes back. Sorted keys would put
    // include_signature first, so they also hold the service to the draft's own key order.
    const Json draft = Json::parse(R"({"mode":"new","to":["a@b.be"],"include_signature":true})");
    using Call = std::function<void(const MailService&)>;
    struct Case {
        const char* name;
        // The service arrives as const, so a row compiles only for const methods. std::function
        // lets lambdas that capture mailbox, uid or draft share the column with those that capture
        // nothing.
        Call call;
        const char* method;
        // Compared in its encoded form. An id such as "u/1" has to arrive as u%2F1, since a bare
        // slash would split it into two path segments, and "<m+1@x>" as %3Cm%2B1%40x%3E, since a
        // bare plus in a query can be read as a space.
        const char* target; // below the base
        // Compared byte for byte. The GET rows have no body, while a write without a payload still
        // sends {}. setFlags() names just the flags it was given: without a fifth argument,
        // "flagged" is left out rather than sent as false.
        const char* body;
    };
    // In the first messages row, "  facture  " is trimmed to q=facture and true becomes unseen=1;
    // in the next, a blank search and false drop both parameters, while threads=1 and per_page=25
    // stay. A blank Message-ID is dropped from the lookup in the same way. save() picks its verb
    // from the id: std::nullopt posts to the collection, Json(7) puts to /mailboxes/7.
    const Case cases[] = {
        {"mailboxes", [](auto& s) { kit::await(s.mailboxes()); }, "GET", "/mail/mailboxes", ""},
        {"folders", [=](auto& s) { kit::await(s.folders(mailbox)); }, "GET", "/mail/mailboxes/3/folders", ""},
        {"messages, all filters, in order", [=](auto& s) { kit::await(s.messages(mailbox, "INBOX/Sent items", 2, "  facture  ", true)); }, "GET",
         "/mail/mailboxes/3/messages?folder=INBOX%2FSent%20items&q=facture&unseen=1&threads=1&per_page=25&page=2", ""},
        {"messages, blank search", [=](auto& s) { kit::await(s.messages(mailbox, "INBOX", 1, "   ", false)); }, "GET",
         "/mail/mailboxes/3/messages?folder=INBOX&threads=1&per_page=25&page=1", ""},
        {"message", [=](auto& s) { kit::await(s.message(mailbox, uid, "INBOX")); }, "GET", "/mail/mailboxes/3/messages/1234?folder=INBOX&html=1",
         ""},
        {"conversation", [=](auto& s) { kit::await(s.conversation("box a", "u/1", "INBOX")); }, "GET",
         "/mail/mailboxes/box%20a/messages/u%2F1/conversation?folder=INBOX", ""},
        {"seen only", [=](auto& s) { kit::await(s.setFlags(testWrite(), mailbox, {1, "2"}, "INBOX", false)); }, "POST", "/mail/mailboxes/3/messages/flags",
         R"({"folder":"INBOX","uids":["1","2"],"seen":false})"},
        {"both flags", [=](auto& s) { kit::await(s.setFlags(testWrite(), mailbox, {1}, "INBOX", true, true)); }, "POST", "/mail/mailboxes/3/messages/flags",
         R"({"folder":"INBOX","uids":["1"],"seen":true,"flagged":true})"},
        {"move", [=](auto& s) { kit::await(s.move(testWrite(), mailbox, {uid}, "INBOX", "trash")); }, "POST", "/mail/mailboxes/3/messages/move",
         R"({"folder":"INBOX","uids":["1234"],"target":"trash"})"},
        {"preview", [=](auto& s) { kit::await(s.preview(testWrite(), mailbox, draft)); }, "POST", "/mail/mailboxes/3/send/preview",
         R"({"mode":"new","to":["a@b.be"],"include_signature":true})"},
        {"send without files is JSON", [=](auto& s) { kit::await(s.send(testWrite(), mailbox, draft)); }, "POST", "/mail/mailboxes/3/send",
         R"({"mode":"new","to":["a@b.be"],"include_signature":true})"},
        {"linked e-mails", [](auto& s) { kit::await(s.linkedEmails("client", 42)); }, "GET", "/mail/linked-emails?app=gestion&type=client&id=42",
         ""},
        {"link", [=](auto& s) { kit::await(s.linkEmails(testWrite(), mailbox, "INBOX", uid, targets())); }, "POST", "/mail/linked-emails",
         R"({"mailbox":"3","folder":"INBOX","uid":"1234","targets":[{"app":"gestion","type":"client","id":"42","label":"Dupont"}]})"},
        {"link by Message-ID", [=](auto& s) { kit::await(s.linkEmailByMessage(testWrite(), mailbox, "Sent", "<m@x>", targets())); }, "POST",
         "/mail/linked-emails/by-message",
         R"({"mailbox":"3","folder":"Sent","message_id":"<m@x>","targets":[{"app":"gestion","type":"client","id":"42","label":"Dupont"}]})"},
        {"lookup, blank Message-ID", [=](auto& s) { kit::await(s.linkedLookup(mailbox, "INBOX", uid, "   ")); }, "GET",
         "/mail/linked-emails/lookup?mailbox=3&folder=INBOX&uid=1234", ""},
        {"lookup, Message-ID trimmed", [=](auto& s) { kit::await(s.linkedLookup(mailbox, "INBOX", uid, " <m+1@x> ")); }, "GET",
         "/mail/linked-emails/lookup?mailbox=3&folder=INBOX&uid=1234&message_id=%3Cm%2B1%40x%3E", ""},
        {"suggestions", [=](auto& s) { kit::await(s.linkedSuggestions(mailbox, "INBOX", uid)); }, "GET",
         "/mail/linked-suggestions?mailbox=3&folder=INBOX&uid=1234", ""},
        {"targets", [](auto& s) { kit::await(s.linkedTargets("  Dupont ")); }, "GET", "/mail/linked-targets?q=Dupont", ""},
        {"recipient", [](auto& s) { kit::await(s.linkedRecipient("client", 42)); }, "GET", "/mail/linked-recipient?type=client&id=42", ""},
        {"linked e-mail", [](auto& s) { kit::await(s.linkedEmail("a/b?c d")); }, "GET", "/mail/linked-emails/a%2Fb%3Fc%20d", ""},
        {"copy attachment", [](auto& s) { kit::await(s.copyLinkedAttachment(testWrite(), 5, 9, 42, "chantier")); }, "POST",
         "/mail/linked-emails/9/attachments/5/copy", R"({"target":{"app":"gestion","type":"chantier","id":"42"}})"},
        {"unlink", [](auto& s) { kit::await(s.unlinkEmail(testWrite(), 9, 17)); }, "DELETE", "/mail/linked-emails/9/targets/17", "{}"},
        {"settings", [](auto& s) { kit::await(s.settings()); }, "GET", "/mail/settings/mailboxes", ""},
        {"mailbox", [](auto& s) { kit::await(s.mailbox("7")); }, "GET", "/mail/settings/mailboxes/7", ""},
        {"save new", [](auto& s) { kit::await(s.save(testWrite(), std::nullopt, Json::parse(R"({"label":"Info"})"))); }, "POST", "/mail/settings/mailboxes",
         R"({"label":"Info"})"},
        {"save", [](auto& s) { kit::await(s.save(testWrite(), Json(7), Json::parse(R"({"label":"Info"})"))); }, "PUT", "/mail/settings/mailboxes/7",
         R"({"label":"Info"})"},
        {"delete", [](auto& s) { kit::await(s.delete_(testWrite(), 7)); }, "DELETE", "/mail/settings/mailboxes/7", "{}"},
        {"test", [](auto& s) { kit::await(s.test(testWrite(), 7)); }, "POST", "/mail/settings/mailboxes/7/test", "{}"},
        {"collaborators", [](auto& s) { kit::await(s.collaborators(" mar ")); }, "GET", "/mail/settings/collaborators?q=mar", ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        backend.clearRequests();
        entry.call(service);
        // An ASSERT, so that a call that sent nothing ends the test before the list is indexed. It
        // also catches a call that sends twice.
        ASSERT_EQ(backend.requests().size(), 1);
        const RecordedRequest sent = backend.requests()[0];
        EXPECT_EQ(sent.method, entry.method);
        EXPECT_EQ(sent.target, "/g" + QString::fromUtf8(entry.target));
        EXPECT_EQ(sent.body, QByteArray(entry.body));
        EXPECT_EQ(sent.header("accept"), "application/json");
        EXPECT_EQ(sent.header("content-type"), "application/json");
    }
    EXPECT_EQ(MailService::_base(), backend.baseUrl() + "/g/mail");
}

// messages() does not pass on the server's last_page: it works the number out from meta.total at
// 25 a page, with 1 as the least. A total of 25 gives one page; 26.9 gives two.
TEST_F(MailServiceTest, LastPageIsRebuiltFromTheTotal)
{
    // Answers are used up in this order, four by the loop and the last by the final check. The
    // first claims nine pages but has no total, so the expected value is 1.
    backend.onSequence("GET", "/g/mail/mailboxes/3/messages",
                       {FakeResponse::json(200, R"({"data":[{"uid":1}],"meta":{"last_page":9}})"),
                        FakeResponse::json(200, R"({"data":[],"meta":{"total":0,"last_page":0}})"),
                        FakeResponse::json(200, R"({"meta":{"total":25}})"), FakeResponse::json(200, R"({"meta":{"total":26.9}})"),
                        FakeResponse::json(200, R"({"data":[]})")});
    for (const int expected : {1, 1, 1, 2}) {
        const Json page = kit::await(service.messages(3, "INBOX", 1, {}, false));
        EXPECT_EQ(page["meta"]["last_page"], expected) << json::dump(page).toStdString();
    }
    // An answer without meta gets one holding last_page alone. Comparing the whole text shows that
    // no total is made up.
    EXPECT_EQ(json::dump(kit::await(service.messages(3, "INBOX", 1, {}, false))), R"({"data":[],"meta":{"last_page":1}})");
}

// Sets the line between answers that are repaired and those that fail the call: data of the wrong
// kind fails, missing data reads as empty, and stray items inside a list are skipped.
TEST_F(MailServiceTest, DataOfTheWrongKindFailsTheCall)
{
    const QString malformed = QStringLiteral("Réponse inattendue du serveur.");
    backend.on("GET", "/g/mail/mailboxes", 200, R"({"data":{"id":1}})");
    EXPECT_EQ(failureOf([&] { kit::await(service.mailboxes()); }), malformed);
    // Of four entries only the two objects survive, in order, so boxes[1] is the one with id 2.
    backend.on("GET", "/g/mail/mailboxes", 200, R"({"data":[{"id":1},"x",2,{"id":2}]})");
    const QList<Json> boxes = kit::await(service.mailboxes());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1]["id"], 2);
    backend.on("GET", "/g/mail/linked-emails/5", 200, R"({"data":[1]})");
    EXPECT_EQ(failureOf([&] { kit::await(service.linkedEmail(5)); }), malformed);
    // No data at all gives an empty object rather than a failure, and the key beside it, here ok,
    // does not leak into the result.
    backend.on("GET", "/g/mail/linked-emails/5", 200, R"({"ok":true})");
    EXPECT_EQ(json::dump(kit::await(service.linkedEmail(5))), "{}");

    // For a recipient, null is a valid answer meaning there is none, hence the empty optional. The
    // string further down is neither null nor an object, so it fails.
    backend.on("GET", "/g/mail/linked-recipient", 200, R"({"data":null})");
    EXPECT_FALSE(kit::await(service.linkedRecipient("client", 1)).has_value());
    backend.on("GET", "/g/mail/linked-recipient", 200, R"({"data":{"email":"a@b.be"}})");
    EXPECT_EQ(json::dump(kit::await(service.linkedRecipient("client", 1)).value()), R"({"email":"a@b.be"})");
    backend.on("GET", "/g/mail/linked-recipient", 200, R"({"data":"a@b.be"})");
    EXPECT_EQ(failureOf([&] { kit::await(service.linkedRecipient("client", 1)); }), malformed);

    // Missing groups are empty, other keys dropped, non-objects skipped.
    backend.on("GET", "/g/mail/linked-suggestions", 200, R"({"data":{"clients":[{"id":1},3],"extra":[{"id":2}]}})");
    // The comparison is on text, so the four groups must also come out in this fixed order.
    EXPECT_EQ(json::dump(kit::await(service.linkedSuggestions(1, "INBOX", 2))),
              R"({"clients":[{"id":1}],"chantiers":[],"documents":[],"purchases":[]})");
}

TEST_F(MailServiceTest, AnswersFollowTheAreaRule)
{
    // The lambda hands over the call without awaiting it, unlike the ones given to failureOf,
    // which await inside.
    checkAnswerRule(backend, "DELETE", "/g/mail/settings/mailboxes/1", QStringLiteral("Accès refusé : permission Boîtes mail manquante."),
                    ListAnswer::EmptyObject, [&] { return service.delete_(testWrite(), 1); });
}

// A 422 from the connection test is a result in its own right, so test() returns it as a value
// with ok false, while save() fails with the same text. The 500 and 403 further down fail test()
// as well.
TEST_F(MailServiceTest, FailedTestIsAnAnswerButTheSameRefusalOfASaveFails)
{
    // With both texts present, the order of preference shows: the first entry under errors wins
    // over message.
    const QByteArray refusal = R"({"errors":{"imap":["Connexion IMAP refusée"]},"message":"Données invalides"})";
    backend.on("POST", "/g/mail/settings/mailboxes/7/test", 422, refusal);
    backend.on("PUT", "/g/mail/settings/mailboxes/7", 422, refusal);
    EXPECT_EQ(json::dump(kit::await(service.test(testWrite(), 7))), R"({"ok":false,"message":"Connexion IMAP refusée"})");
    EXPECT_EQ(failureOf([&] { kit::await(service.save(testWrite(), Json(7), Json::object())); }), "Connexion IMAP refusée");

    backend.on("POST", "/g/mail/settings/mailboxes/7/test", 200, R"({"ok":true,"message":"Connexion réussie"})");
    EXPECT_EQ(json::dump(kit::await(service.test(testWrite(), 7))), R"({"ok":true,"message":"Connexion réussie"})");
    backend.on("POST", "/g/mail/settings/mailboxes/7/test", 500, "");
    EXPECT_EQ(failureOf([&] { kit::await(service.test(testWrite(), 7)); }), "Erreur 500.");
    // A 403 gives the permission text even though this body carries messages of its own.
    backend.on("POST", "/g/mail/settings/mailboxes/7/test", 403, refusal);
    EXPECT_EQ(failureOf([&] { kit::await(service.test(testWrite(), 7)); }), "Accès refusé : permission Boîtes mail manquante.");
}

TEST_F(MailServiceTest, DownloadsGiveTheBytesAndTheirType)
{
    // The explicit length is needed: the text holds a NUL after ten bytes, where QByteArray would
    // otherwise stop. 8 for the header, 2 for the line end, then NUL, 0xff and 7 for " binary"
    // make 19.
    QByteArray pdf("%PDF-1.4\r\n\0\xff binary", 19);
    backend.on("GET", "/g/mail/mailboxes/3/messages/12/attachments/0", [pdf](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, pdf);
        answer.contentType = "application/pdf";
        return answer;
    });
    backend.on("GET", "/g/mail/linked-emails/9/attachments/a1", [](const RecordedRequest&) {
        FakeResponse answer = FakeResponse::json(200, "raw");
        // With an empty type in the answer, the call falls back to application/octet-stream,
        // checked below.
        answer.contentType = "";
        return answer;
    });
    const DownloadedAttachment file = kit::await(service.attachment(3, 12, 0, "INBOX", true));
    EXPECT_EQ(file.bytes, pdf);
    EXPECT_EQ(file.mimeType, "application/pdf");
    const RecordedRequest sent = backend.requests().at(0);
    EXPECT_EQ(sent.target, "/g/mail/mailboxes/3/messages/12/attachments/0?folder=INBOX&inline=1");
    EXPECT_EQ(sent.header("accept"), "*/*");

    const DownloadedAttachment linked = kit::await(service.linkedAttachment(9, "a1"));
    EXPECT_EQ(linked.bytes, "raw");
    EXPECT_EQ(linked.mimeType, "application/octet-stream");
    EXPECT_EQ(backend.requests().at(1).header("accept"), "*/*");

    backend.on("GET", "/g/mail/linked-emails/9/attachments/a1", 404, R"({"message":"Pièce jointe introuvable"})");
    EXPECT_EQ(failureOf([&] { kit::await(service.linkedAttachment(9, "a1")); }), "Pièce jointe introuvable");
}

TEST_F(MailServiceTest, SendWithFilesIsAFormInDraftOrder)
{
    backend.on("POST", "/g/mail/mailboxes/3/send", 200, R"({"data":{"message_id":"<m@x>","sent_folder":"Sent"}})");
    QByteArray first(4096, '\0');
    // The fixed seed gives the same bytes on each run. Filling goes by 32-bit words, 4096 / 4 =
    // 1024 of them, so it comes before the append, which leaves a size that is no multiple of
    // four.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(first.data()), first.size() / 4);
    first.append("\r\n--tiskrel\r\n"); // looks like a boundary: the parser must not cut there
    const QByteArray second = "deuxième";
    // A form has no JSON types, so each kind of value takes its own shape: list items become to[0]
    // and to[1], 1234 becomes text, true and false become 1 and 0, and the empty cc and the null
    // bcc send no field.
    const Json draft = Json::parse(
        R"({"mode":"reply","folder":"INBOX","uid":1234,"to":["a@b.be","+32 470 12 34 56"],"cc":[],"bcc":null,"subject":"Devis n°5","body":"<p>Bonjour</p>","include_signature":true,"quoted":false})");
    // Full paths go in, one with slashes and one with backslashes; only the last component may
    // reach the server as the file name.
    const Json answer = kit::await(service.send(testWrite(), 
        3, draft, {{first, QStringLiteral("/home/moi/Documents/devis final.pdf")}, {second, QStringLiteral("C:\\Users\\moi\\note.txt")}}));
    EXPECT_EQ(answer["data"]["sent_folder"], "Sent");

    const RecordedRequest sent = backend.requests().at(0);
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_TRUE(sent.header("content-type").startsWith("multipart/form-data; boundary="));
    // Read back by cpp-httplib's form parser.
    QMap<QString, QStringList> fields;
    QList<RecordedPart> files;
    // A part with no file name is a text field. Collecting a list per name makes a field sent
    // twice show up as a second entry.
    for (const RecordedPart& part : sent.parts) {
        if (part.fileName.isEmpty())
            fields[part.name] << QString::fromUtf8(part.content);
        else
            files << part;
    }
    const QMap<QString, QStringList> expected{
        {"mode", {"reply"}},       {"folder", {"INBOX"}}, {"uid", {"1234"}},   {"to[0]", {"a@b.be"}},
        {"to[1]", {"+32 470 12 34 56"}}, {"subject", {"Devis n°5"}}, {"body", {"<p>Bonjour</p>"}},
        {"include_signature", {"1"}}, {"quoted", {"0"}},
    };
    EXPECT_EQ(fields, expected);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].name, "attachments[]");
    EXPECT_EQ(files[0].fileName, "devis final.pdf");
    EXPECT_EQ(files[0].contentType, "application/octet-stream");
    // Equal digests show that the file came through whole, including the boundary-like line at its
    // end.
    EXPECT_EQ(sha256(files[0].content), sha256(first));
    EXPECT_EQ(files[1].fileName, "note.txt");
    EXPECT_EQ(sha256(files[1].content), sha256(second));
}
