/*
 * Checks how WorkspaceService turns calls into HTTP requests and answers into maps, files or
 * French error texts. The decode cases need no server and compare one line of text per answer. The
 * other tests call the service against a local backend and then read the recorded requests, whose
 * order follows the calls. The upload test points the configuration at a raw capture server
 * instead, because it compares the exact bytes of the body.
 */
#include "core/http/http_exchange.h"
#include "gestion/services/workspace_service.h"
#include "gestion_test_support.h"
#include "multipart_reader.h"
#include "raw_capture_server.h"
#include "support/test_write.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>


using namespace gestion_test;

class WorkspaceServiceTest : public BackendTest {};

TEST(WorkspaceDecode, AnswersToMapOrText)
{
    // The expected text is "ok " and the decoded map as JSON, or "fails " and the error message.
    struct Case {
        int status;
        QByteArray body;
        QString expected;
    };
    // For a failure the texts under "errors" win, one per line, with lists and single strings
    // mixed in the order of the body. When they give no text, or "errors" is no map, "message" is
    // used, dumped as JSON if it is not a string. Failing both, a JSON body gives the general text
    // with the status. The success cases keep the key order of the answer ("b" before "a"), and a
    // body that is JSON but no map becomes an empty map.
    const QList<Case> cases = {
        {422, R"({"errors":{"email":["Adresse invalide","Trop longue"],"nom":"Requis"},"message":"Données invalides"})",
         "fails Adresse invalide\nTrop longue\nRequis"},
        // A null field error is no text: no "null" line, no blank one.
        {422, R"({"errors":{"a":[1,null]}})", "fails 1"},
        {422, R"({"errors":{"a":[null]},"message":"Données invalides"})", "fails Données invalides"},
        {422, R"({"errors":{},"message":"Données invalides"})", "fails Données invalides"},
        {422, R"({"errors":{"email":[],"nom":[]},"message":"Données invalides"})", "fails Données invalides"},
        {422, R"({"errors":["ignoré"],"message":"Données invalides"})", "fails Données invalides"},
        {422, R"({"message":{"fr":"x"}})", R"(fails {"fr":"x"})"},
        {422, "{}", "fails Erreur Gestion (422)."},
        {500, "[1]", "fails Erreur Gestion (500)."},
        {403, R"({"permission":"x"})", "fails Erreur Gestion (403)."},
        {500, "<html><body>Panne</body></html>", "fails Le serveur a rencontré une erreur (500). Réessayez plus tard."},
        {404, "", "fails Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète."},
        {200, R"({"id":1,"b":2,"a":3})", R"(ok {"id":1,"b":2,"a":3})"},
        {200, "[1]", "ok {}"},
        {200, "null", "ok {}"},
        {200, "OK", R"(ok {"message":"OK"})"},
        // An empty success is an empty map, not a message shown as success.
        {204, "", "ok {}"},
        {200, "", "ok {}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { return WorkspaceService::decode(response(c.status, c.body)); }), c.expected) << c.status << " " << c.body.toStdString();
}

TEST_F(WorkspaceServiceTest, RequestHeadersBodyAndQuery)
{
    backend.on("GET", "/g/quotes", 200, R"({"data":[]})");
    backend.on("POST", "/g/quotes/a b/versions", 201, R"({"data":{"id":2}})");
    const WorkspaceService workspace;
    // The same path is asked three ways: with no query argument, with a filled one and with an
    // empty one. Its own "status=sent" survives only in the first; a query that is passed replaces
    // it, even when empty.
    kit::await(workspace.get(ApiPath("/quotes?status=sent")));
    kit::await(workspace.get(ApiPath("/quotes?status=sent"), url::Query{{"q", "a+b c"}, {"page", "2"}}));
    kit::await(workspace.get(ApiPath("/quotes?status=sent"), url::Query{}));
    // The method is given in lower case and must leave as "POST". The space in the id has to reach
    // the backend as part of one path segment, or the route registered above would not match.
    const Json answer = kit::await(workspace.request(testWrite(), "post", ApiPath("/quotes").id(QStringLiteral("a b")).add(QStringLiteral("versions")),
                                                     json::parse(R"({"title":"Été","n":2})")));
    EXPECT_EQ(answer, json::parse(R"({"data":{"id":2}})"));
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].query, "status=sent");
    // The plus is escaped as %2B and the space as %20: a bare plus is read as a space by form
    // decoding.
    EXPECT_EQ(sent[1].query, "q=a%2Bb%20c&page=2");
    EXPECT_EQ(sent[2].query, "");
    // The three GET requests name a JSON content type although they carry no body.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].header("content-type"), "application/json");
        EXPECT_EQ(sent[i].header("accept"), "application/json");
        EXPECT_TRUE(sent[i].body.isEmpty());
    }
    EXPECT_EQ(sent[3].method, "POST");
    EXPECT_EQ(sent[3].header("content-type"), "application/json; charset=utf-8");
    // Compared as UTF-8 bytes, so both the accent and the key order "title", "n" must survive.
    EXPECT_EQ(sent[3].body, QStringLiteral(R"({"title":"Été","n":2})").toUtf8());
}

TEST_F(WorkspaceServiceTest, FileWithAndWithoutPdfCheck)
{
    // qpdf writes the document: an empty one given the page of a bare
    // hand-written file (pdfinfo reads no document without a page).
    QTemporaryDir dir;
    const QString pagePath = dir.filePath(QStringLiteral("page.pdf"));
    QFile page(pagePath);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The file has no cross-reference table, so qpdf has to rebuild it, which it reports as a
    // warning. The two warning options in the call below keep that from counting as a failure. The
    // 200 by 100 MediaBox is what pdfinfo must report at the end.
    page.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    // Closing flushes the buffered bytes; qpdf reads the file by its path and would otherwise find
    // it incomplete.
    page.close();
    const QString pdfPath = dir.filePath(QStringLiteral("made.pdf"));
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--no-warn"), QStringLiteral("--warning-exit-0"), QStringLiteral("--empty"),
                                     QStringLiteral("--pages"), pagePath, QStringLiteral("--"), pdfPath});
    QFile pdfFile(pdfPath);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    const QByteArray pdf = pdfFile.readAll();

    // Three bytes are too short for the "%PDF" signature, and the lower case variant further down
    // shows that the comparison is case-sensitive. The declared content type is application/pdf in
    // both, so it cannot stand in for the signature.
    backend.on("GET", "/g/three", [](const RecordedRequest&) { return reply(200, "%PD", "application/pdf"); });
    backend.on("GET", "/g/real", [pdf](const RecordedRequest&) { return reply(200, pdf, "application/pdf"); });
    backend.on("GET", "/g/lower", [](const RecordedRequest&) { return reply(200, "%pdf-1.4\n", "application/pdf"); });
    backend.on("GET", "/g/missing", 404, R"({"message":"Document introuvable"})");
    backend.on("GET", "/g/empty", [](const RecordedRequest&) { return reply(200, "", "application/octet-stream"); });
    const WorkspaceService workspace;
    // Reduces a file to its size so that outcome has a Json to print; the failures compared below
    // only need the message.
    const auto pdfOutcome = [&](const char* path) {
        return outcome([&] { return Json(kit::await(workspace.file(ApiPath(path), true)).body.size()); });
    };
    const QString notPdf = QStringLiteral("fails Le serveur n’a pas renvoyé un PDF valide.");
    EXPECT_EQ(pdfOutcome("/three"), notPdf);
    EXPECT_EQ(pdfOutcome("/lower"), notPdf);
    // The status is judged before the signature: a 404 gives the server's own message, not the one
    // about an invalid PDF.
    EXPECT_EQ(pdfOutcome("/missing"), "fails Document introuvable");

    const HttpResponse got = kit::await(workspace.file(ApiPath("/real"), true));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.headers.value("Content-Type"), "application/pdf");
    // What came back is a PDF another reader opens.
    const QString received = dir.filePath(QStringLiteral("received.pdf"));
    QFile out(received);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(got.body);
    out.close();
    int exitCode = -1;
    const QByteArray info = runTool(QStringLiteral("pdfinfo"), {received}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(info.contains("Pages:           1")) << info.toStdString();
    EXPECT_TRUE(info.contains("Page size:       200 x 100 pts")) << info.toStdString();

    // Without the PDF flag an empty body is a valid file.
    const HttpResponse empty = kit::await(workspace.file(ApiPath("/empty")));
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.isEmpty());

    const auto sent = backend.requests();
    // One request per call, in the order three, lower, missing, real, empty. The first four asked
    // for a PDF, the last for anything.
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0].header("accept"), "application/pdf");
    EXPECT_EQ(sent[4].header("accept"), "*/*");
    for (const RecordedRequest& request : sent)
        EXPECT_FALSE(request.hasHeader("content-type"));
}

// A file names the larger answer cap: past an ordinary answer's it is still
// read, and past its own it fails in French.
TEST_F(WorkspaceServiceTest, AFileIsReadUpToTheLargerAnswerCap)
{
    // An ordinary answer may have 1000 bytes and a file 4000. The big file has 9 + 2000 = 2009
    // bytes, above the first cap and below the second; the huge one has 4009 and passes both.
    const http_exchange::ScopedAnswerCaps caps(1000, 4000);
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(2000, 'x');
    backend.on("GET", "/g/big", [pdf](const RecordedRequest&) { return reply(200, pdf, "application/pdf"); });
    backend.on("GET", "/g/huge", [](const RecordedRequest&) { return reply(200, "%PDF-1.4\n" + QByteArray(4000, 'x'), "application/pdf"); });
    const WorkspaceService workspace;
    EXPECT_EQ(kit::await(workspace.file(ApiPath("/big"), true)).body, pdf);
    EXPECT_EQ(outcome([&] { return Json(kit::await(workspace.file(ApiPath("/huge"), true)).body.size()); }),
              QStringLiteral("fails Réponse du serveur trop volumineuse."));
}

TEST_F(WorkspaceServiceTest, UploadIsOneOctetStreamPartResentAsIs)
{
    RawCaptureServer server;
    AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(server.baseUrl()));
    // The answers are used up in order: 401 for the first upload, 201 for its resend, 422 for the
    // second upload. Two calls therefore make three requests.
    server.answer({{401, ""}, {201, R"({"data":{"id":"f1"}})"}, {422, R"({"errors":{"document":["Trop volumineux"]}})"}});
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The line that looks like a multipart boundary must not split the part, and 0xff is not valid
    // UTF-8.
    const QByteArray bytes("%PDF-1.4\r\n--not-a-boundary\r\n\0\xff", 30);
    const WorkspaceService workspace;
    const Json answer = kit::await(workspace.upload(testWrite(), ApiPath("/quotes/7/attachments"), QStringLiteral("/home/marie/Documents/devis final.pdf"), bytes));
    EXPECT_EQ(answer, json::parse(R"({"data":{"id":"f1"}})"));
    // A Windows path and a field name of its own: the part must be called "document" instead of
    // the default "file". The 422 answer comes out as its field error.
    EXPECT_EQ(outcome([&] {
                  return kit::await(workspace.upload(testWrite(), ApiPath("/imports"), QStringLiteral("C:\\Export\\clients.csv"), "a;b\n", QStringLiteral("document")));
              }),
              "fails Trop volumineux");

    const auto& sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].requestLine, "POST /g/quotes/7/attachments HTTP/1.1");
    EXPECT_EQ(sent[0].body, sent[1].body) << "the resend after 401 carries the same bytes";
    EXPECT_EQ(sent[0].header("content-type"), sent[1].header("content-type"));
    EXPECT_EQ(sent[1].header("authorization"), "Bearer refreshed-token-1");
    EXPECT_EQ(sent[1].header("accept"), "application/json");
    EXPECT_TRUE(sent[1].header("content-type").startsWith("multipart/form-data; boundary="));

    // A multipart parser reads the body back, so the test does not depend on the boundary chosen.
    // The content is compared in hex, since a JSON string cannot carry the 0xff byte.
    const Json parts = busboyParts(sent[1].header("content-type"), sent[1].body);
    EXPECT_EQ(parts["fields"].size(), 0u);
    ASSERT_EQ(parts["files"].size(), 1u);
    const Json& file = parts["files"][0];
    EXPECT_EQ(file["field"], "file");
    // Only the last path component is sent, so the user's folders do not reach the server. The
    // second upload shows the same for backslashes.
    EXPECT_EQ(file["filename"], "devis final.pdf");
    EXPECT_EQ(file["mimeType"], "application/octet-stream");
    EXPECT_EQ(file["hex"], bytes.toHex().toStdString());

    const Json other = busboyParts(sent[2].header("content-type"), sent[2].body);
    EXPECT_EQ(other["fields"].size(), 0u);
    ASSERT_EQ(other["files"].size(), 1u);
    EXPECT_EQ(other["files"][0]["field"], "document");
    EXPECT_EQ(other["files"][0]["filename"], "clients.csv");
    EXPECT_EQ(other["files"][0]["hex"], QByteArray("a;b\n").toHex().toStdString());
}
