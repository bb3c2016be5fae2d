/*
 * Checks how an area's requests are addressed, sent and answered, on two levels. The fixture tests
 * send real calls through a BackendFrame to a fake backend, then read the requests it recorded.
 * The plain tests hand built responses straight to the decoding rules, with no server involved.
 * Both levels share one static area, whose message table turns a refused answer into the text of
 * an exception. The fixture loads the configuration before each of its tests and unloads it
 * afterwards, because the frame takes its base address from there.
 */
#include "core/config/app_config.h"
#include "core/http/backend_frame.h"
#include "core/utils/exceptions.h"
#include "support/test_write.h"
#include "support/fake_backend.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <gtest/gtest.h>

namespace {

// A type of its own, so that a test can tell a failure raised through the area's table from a
// plain Exception or a FormatException.
class FrameTestFailure : public MessageException {
public:
    using MessageException::MessageException;
};

// An area with a table of every kind of line, as a service would write it.
const BackendArea& frameTestArea()
{
    // Static because callers keep references into it, such as the rules of the message tests. The
    // order of the messages is part of what is tested: the table is read from the top, and the
    // status line stands last because it has a sentence for whatever the others leave unanswered.
    static const BackendArea area{
        .base = &AppConfig::kRhApiBaseUrl,
        .answers = {.messages = {backend::forStatus(403, QStringLiteral("Refusé.")), backend::firstFieldError(),
                                 backend::messageMember(), backend::plainBody(10),
                                 backend::statusText(QStringLiteral("Erreur %1."))},
                    .failure = &backend::throwAs<FrameTestFailure>},
        .headers = {{"Accept", "application/json"}},
        .bodyHeaders = {{"Content-Type", "application/json"}},
    };
    return area;
}

// Fills in only status and body. The request's method is left unset, so a test whose result
// depends on it must set it on the response itself.
HttpResponse frameAnswer(int status, QByteArray body) { return HttpResponse{status, {}, std::move(body), {}, {}}; }

// What decode gives: the compact JSON, or "throws <kind>: <text>".
QString frameDecoded(const backend::Rules& rules, int status, QByteArray body)
{
    // The first handler that matches wins, so the two specific kinds stand before Exception; after
    // it, a failure derived from Exception would be reported as "plain". The prefix lets one
    // expected string check both the kind and the text.
    try {
        return QString::fromUtf8(json::dump(backend::decode(frameAnswer(status, std::move(body)), rules)));
    } catch (const FrameTestFailure& failure) {
        return QStringLiteral("area: ") + failure.message();
    } catch (const FormatException& failure) {
        return QStringLiteral("format: ") + failure.message();
    } catch (const Exception& failure) {
        return QStringLiteral("plain: ") + failure.message();
    }
}

// Gives each test a fresh fake backend and a frame on it. The frame is constructed before SetUp
// loads the configuration, which works because the area holds a pointer to the setting and the
// address is looked up when it is needed.
class BackendFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend's address is known only once it exists, hence a text built here. A single
        // arg() fills both %1 markers. The two bases differ in their path, /rh/ and /g/, so a
        // recorded request shows which one was used.
        AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=%1/rh/\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    }
    // The configuration is global to the process; left loaded, it would carry this backend's
    // address into the next test.
    void TearDown() override { AppConfig::unload(); }

    // Members are built in this order and destroyed in reverse, so the backend and the session
    // exist before the frame and outlast it.
    FakeBackend backend;
    TestSession session;
    BackendFrame frame{AuthenticatedHttpClient(), frameTestArea()};
};

} // namespace

TEST_F(BackendFrameTest, AddressesEncodeIdentifiersAndQueries)
{
    // One trailing "/" is removed, only one.
    AppConfig::loadText(QStringLiteral("RH_API_BASE_URL=%1/rh//\nDEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl()));
    // Also shows that the base is read at each call: the frame is older than the configuration
    // loaded just above, and still follows it.
    EXPECT_EQ(frame.base(), backend.baseUrl() + "/rh/");
    // id() encodes its text as one segment, so "a/b" becomes "a%2Fb", while add() takes a fixed
    // path and keeps its slash. The ".." survives here because it is only part of a segment.
    const ApiPath path = ApiPath("/files").id(QStringLiteral("a/b ..?#é")).id(7).add("download/pdf");
    ApiQuery query;
    // These three drop what is empty or off: "   " trims to nothing, "" is skipped, and a false
    // flag is left out. Plain add() keeps its value, so the single space of "blank" is sent.
    query.addTrimmed("q", "  C++ à  ").addTrimmed("skip", "   ").addNonEmpty("none", "").addFlag("on", true).addFlag("off", false);
    query.add("page", 2).add("blank", " ");
    const QString expectedPath = "/rh//files/a%2Fb%20..%3F%23%C3%A9/7/download/pdf";
    EXPECT_EQ(frame.url(path, query).toEncoded(),
              (backend.baseUrl() + expectedPath + "?q=C%2B%2B%20%C3%A0&on=1&page=2&blank=%20").toUtf8());

    // The two forms differ in the space: "+" here, "%20" above. A real plus is "%2B" in both, so
    // "C++ à" cannot be misread.
    static const BackendArea form{.base = &AppConfig::kRhApiBaseUrl, .query = QueryForm::Form};
    const BackendFrame formFrame(AuthenticatedHttpClient(), form);
    EXPECT_EQ(formFrame.url("/x", query).query(QUrl::FullyEncoded), "q=C%2B%2B+%C3%A0&on=1&page=2&blank=+");
    // A base held as text: the same address, one trailing "/" removed there too.
    EXPECT_EQ(BackendFrame::urlAt(backend.baseUrl() + "/rh//", QueryForm::Form, path, query), formFrame.url(path, query));
    EXPECT_EQ(BackendFrame::urlAt(backend.baseUrl() + "/rh", QueryForm::Percent, "/x").toString(), backend.baseUrl() + "/rh/x");
    // on() changes the base and nothing else: the next test posts through it and still gets the
    // area's own failure type.
    EXPECT_EQ(frame.on(AppConfig::kDevisApiBaseUrl).url("/y").toString(), backend.baseUrl() + "/g/y");
}

TEST_F(BackendFrameTest, SendsHeadersAndBodiesAndDecodes)
{
    // Registered under /rh/ or /g/ on purpose: a call sent to the wrong base would not find its
    // answer.
    backend.on("GET", "/rh/items", 200, R"({"data":[{"a":1}]})");
    backend.on("POST", "/g/items/5", 422, R"({"errors":{"name":["Nom requis"]}})");
    backend.on("DELETE", "/rh/items/5", 204, "");

    const Json listed = kit::await(frame.get("/items", ApiQuery().add("page", 1)));
    EXPECT_EQ(listed["data"][0]["a"], 1);
    // ADD_FAILURE records a failure without throwing, so the test also fails when the call returns
    // normally, and the requests are still checked below.
    try {
        Json body = Json::object();
        // An empty text must reach the server as "", not be dropped as an empty query value would
        // be; the recorded body confirms it.
        body["name"] = "";
        kit::await(frame.on(AppConfig::kDevisApiBaseUrl).post(testWrite(), ApiPath("/items").id(5), body));
        ADD_FAILURE() << "no failure";
    } catch (const FrameTestFailure& failure) {
        EXPECT_EQ(failure.message(), "Nom requis");
    }
    // The 204 has no body, which these rules decode as an empty object instead of failing to parse
    // it.
    EXPECT_TRUE(kit::await(frame.del(testWrite(), ApiPath("/items").id(5))).empty());

    const auto sent = backend.requests();
    // ASSERT, not EXPECT: the lines below index the list and would read past its end if a request
    // were missing.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].query, "page=1");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    // The content type belongs to bodyHeaders, which go out only with a body. The same holds for
    // the DELETE below.
    EXPECT_FALSE(sent[0].hasHeader("content-type"));
    EXPECT_EQ(sent[1].header("content-type"), "application/json");
    EXPECT_EQ(sent[1].body, R"({"name":""})");
    EXPECT_EQ(sent[2].method, "DELETE");
    EXPECT_TRUE(sent[2].body.isEmpty());
    EXPECT_FALSE(sent[2].hasHeader("content-type"));
}

TEST(BackendAnswer, MessageTableFirstLineThatSpeaksWins)
{
    const backend::Rules& rules = frameTestArea().answers;
    // Each row shows which line speaks. For 403 the fixed sentence beats the body's own message.
    // An empty list under "a" gives no field error, so " m " is taken, spaces included. A null
    // message falls through to "Erreur 422.". Markup and JSON are not shown as plain text, and "
    // closed " shows that being short is not enough either.
    const struct {
        int status;
        QByteArray body;
        QString expected;
    } cases[] = {
        {403, R"({"message":"m"})", "area: Refusé."},
        {422, R"({"errors":{"a":["Premier","x"],"b":["y"]},"message":"m"})", "area: Premier"},
        {422, R"({"errors":{"a":[]},"message":" m "})", "area:  m "},
        {422, R"({"errors":{},"message":null})", "area: Erreur 422."},
        {500, " fermé ", "area: fermé"},
        {500, " closed ", "area: Erreur 500."},
        {500, "<b>page</b>", "area: Erreur 500."},
        {502, "Erreur <HTML>", "area: Erreur 502."},
        {500, "bien trop long", "area: Erreur 500."},
        {500, "[1]", "area: Erreur 500."},
        {503, "", "area: Erreur 503."},
    };
    // The streamed body names the failing row, since all rows share this line.
    for (const auto& c : cases)
        EXPECT_EQ(frameDecoded(rules, c.status, c.body), c.expected) << c.body.constData();

    // A table where no line speaks falls back to the plain sentence.
    backend::Rules silent;
    // No failure type is set here, so refusals come out as a plain Exception.
    silent.messages = {backend::forStatus(404, QStringLiteral("Absent."))};
    EXPECT_EQ(frameDecoded(silent, 413, ""), "plain: Fichier ou contenu trop volumineux.");
    // failIfError looks at the status alone: 201 passes although the body could not be decoded.
    EXPECT_NO_THROW(backend::failIfError(frameAnswer(201, "pas du json"), silent));
    EXPECT_EQ(frameDecoded(silent, 404, "x"), "plain: Absent.");
}

// A write's success that is not JSON is never taken as saved, whatever a
// load or a refusal would make of the same text.
TEST(BackendAnswer, AWriteSucceedsOnlyOnJson)
{
    // These rules would turn a text into {"message": ...}, as the GET at the end shows. For the
    // four write methods that leniency must not apply, or a proxy's page would count as a save.
    backend::Rules plain;
    plain.noBody = backend::NoBody::Empty;
    plain.notJson = backend::NotJson::PlainMessage;
    plain.messages = {backend::messageMember()};
    // Sets the method on the response, because the outcome depends on it. The rules are captured
    // by reference and must outlive the calls.
    const auto decoded = [&](QByteArray method, int status, QByteArray body) {
        HttpResponse response{status, {}, std::move(body), {}, {}};
        response.method = std::move(method);
        try {
            return QString::fromUtf8(json::dump(backend::decode(response, plain)));
        } catch (const std::exception& failure) {
            return settingsError(failure);
        }
    };
    for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method.constData());
        EXPECT_EQ(decoded(method, 200, "OK"), "Réponse inattendue du serveur.");
        EXPECT_EQ(decoded(method, 201, "<html>portail</html>"), "Réponse inattendue du serveur.");
        // An empty answer is still a success for a write; only a body that is present and not JSON
        // is turned down.
        EXPECT_EQ(decoded(method, 204, ""), "{}");
        // The refusal keeps its own text: the strictness about JSON concerns successes only.
        EXPECT_EQ(decoded(method, 422, "Refusé"), "Refusé");
    }
    EXPECT_EQ(decoded("GET", 200, "OK"), R"({"message":"OK"})");
}

TEST(BackendAnswer, EnvelopeRules)
{
    // Each set of rules varies a few settings, so the same body can be compared across them:
    // "null" fails under strict, is {} under plain, and becomes {"data":null} under only200.
    backend::Rules strict;
    strict.noBody = backend::NoBody::Never;
    strict.notAnObject = QStringLiteral("Invalide.");
    // Decides the type thrown for an unusable success. With it, "[]" gives a plain Exception;
    // without it, plain's "3" gives a FormatException with the same text.
    strict.shapeFailure = &backend::throwAs<Exception>;
    backend::Rules lenient; // blank bodies are empty, other shapes too
    backend::Rules plain;
    plain.noBody = backend::NoBody::Empty;
    plain.notJson = backend::NotJson::PlainMessage;
    plain.nullIsEmpty = true;
    plain.notAnObject = QStringLiteral("Invalide.");
    plain.messages = {backend::messageMember()};
    backend::Rules echo; // the default for bodies that are not JSON, with a line that repeats the body
    echo.messages = {backend::messageOrError(), backend::statusText(QStringLiteral("Échec (%1)."))};
    // 200 only; other JSON comes as "data"; a page speaks in its status's sentence.
    backend::Rules only200;
    only200.noBody = backend::NoBody::Empty;
    // Makes every other status a refusal, so 201 and 204 are answered from the message table even
    // though they are successes in HTTP.
    only200.accepted = {200};
    only200.othersAsData = true;
    only200.notAnObject = QStringLiteral("Invalide.");
    // notJsonMessage stands first, so a 502 page gets the general sentence for its status. JSON
    // with no usable message, and an empty body, pass on to "Échec (%1).".
    only200.messages = {backend::notJsonMessage(), backend::messageMember(), backend::statusText(QStringLiteral("Échec (%1)."))};

    // The rows hold references to the rules above, which therefore have to stay in scope. The rows
    // with 2.0 also check that a decimal is not rewritten as 2.
    const struct {
        const backend::Rules& rules;
        int status;
        QByteArray body;
        QString expected;
    } cases[] = {
        {strict, 200, R"({"a":[1,2.0]})", R"({"a":[1,2.0]})"},
        // Not the parser's English: the area's own failure with the French text.
        {strict, 200, "", "plain: Réponse inattendue du serveur."},
        {strict, 200, "null", "plain: Invalide."},
        {strict, 200, "[]", "plain: Invalide."},
        {lenient, 204, "  \n", "{}"},
        {lenient, 200, "[1]", "{}"},
        {lenient, 200, "nope", "format: Réponse inattendue du serveur."},
        {lenient, 200, "<html>proxy</html>", "format: Réponse inattendue du serveur."},
        // No line in the table: plainErrorMessage, which shows no page and no JSON.
        {lenient, 502, "<html>proxy</html>", "plain: Le serveur a rencontré une erreur (502). Réessayez plus tard."},
        {lenient, 409, R"({"message":null})", "plain: Réponse inattendue du serveur (erreur 409)."},
        {lenient, 503, "En maintenance", "plain: En maintenance"},
        {plain, 200, "", "{}"},
        {plain, 200, "null", "{}"},
        {plain, 200, "3", "format: Invalide."},
        {plain, 200, "pas du json", R"({"message":"pas du json"})"},
        {plain, 500, "<html>panne</html>", "plain: Le serveur a rencontré une erreur (500). Réessayez plus tard."},
        {echo, 200, "<html>proxy</html>", "format: Réponse inattendue du serveur."},
        {echo, 502, " <!DOCTYPE html><html>proxy</html>", "plain: Échec (502)."},
        {echo, 502, "Passerelle en panne", "plain: Passerelle en panne"},
        {echo, 200, " ", "{}"},
        {only200, 200, "[1,2.0]", R"({"data":[1,2.0]})"},
        {only200, 200, "null", R"({"data":null})"},
        {only200, 200, "", "{}"},
        {only200, 200, "<html>proxy</html>", "format: Réponse inattendue du serveur."},
        // Another success is a refusal, read by the table.
        {only200, 201, R"({"message":"Créé ailleurs"})", "plain: Créé ailleurs"},
        {only200, 204, "", "plain: Échec (204)."},
        {only200, 502, "<html>proxy</html>", "plain: Le serveur a rencontré une erreur (502). Réessayez plus tard."},
        {only200, 503, "En maintenance", "plain: En maintenance"},
        {only200, 500, R"({"message":null})", "plain: Échec (500)."},
        {only200, 500, "[1]", "plain: Échec (500)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameDecoded(c.rules, c.status, c.body), c.expected) << c.body.constData();
}

TEST(BackendAnswer, RefusedOnOtherGroundsReadsTheTable)
{
    const backend::Rules& rules = frameTestArea().answers;
    EXPECT_TRUE(backend::isAccepted(204, rules));
    EXPECT_FALSE(backend::isAccepted(304, rules));
    // A success the caller cannot use (not the file it asked for) speaks as a refusal would.
    const auto refused = [&](int status, QByteArray body) {
        // refuse() throws whatever the status, even 200. If it ever returned, the text after the
        // handler would match no expectation.
        try {
            backend::refuse(frameAnswer(status, std::move(body)), rules);
        } catch (const FrameTestFailure& failure) {
            return failure.message();
        }
        return QStringLiteral("(aucun échec)");
    };
    EXPECT_EQ(refused(200, R"({"message":"Modèle inconnu"})"), "Modèle inconnu");
    // No earlier line has anything to say about this body, so the status line answers, even with a
    // success code.
    EXPECT_EQ(refused(200, "%PDF-1.7 tronqué"), "Erreur 200.");
    EXPECT_EQ(refused(404, "<html>absent</html>"), "Erreur 404.");
}

TEST(BackendAnswer, EnvelopeReaders)
{
    // itemsOf builds each element through this static fromJson, so an element type has to offer
    // it.
    struct Named {
        QString name;
        static Named fromJson(const Json& object) { return {json::text(object, "name")}; }
    };
    struct Page {
        QList<Named> items;
        int currentPage = 0, lastPage = 0, total = 0;
    };
    Page page;
    // Entries that are not objects are skipped: of four, "b" and null go, leaving "a" and "c". A
    // value that is not a list gives no items at all.
    page.items = backend::itemsOf<Named>(Json::parse(R"([{"name":"a"},"b",null,{"name":"c"}])"));
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[1].name, "c");
    EXPECT_TRUE(backend::itemsOf<Named>(Json::parse(R"({"name":"a"})")).isEmpty());

    // Numbers are read leniently: "2" gives 2 and 4.7 is cut to 4. "beaucoup" is no number, and
    // total ends up as 2, the count of items already in the page.
    backend::readPageNumbers(page, Json::parse(R"({"current_page":"2","last_page":4.7,"total":"beaucoup"})"), 9, json::intOf);
    EXPECT_EQ(page.currentPage, 2);
    EXPECT_EQ(page.lastPage, 4);
    EXPECT_EQ(page.total, 2);
    // With nothing to read, both page numbers take the 9 passed in and the values of the previous
    // call are replaced.
    backend::readPageNumbers(page, Json(), 9, json::intOf);
    EXPECT_EQ(page.currentPage, 9);
    EXPECT_EQ(page.lastPage, 9);

    // A "message" that is present wins even when empty, so "error" is not consulted. Text taken
    // from the body is trimmed, and a page yields nothing.
    EXPECT_EQ(backend::messageOrErrorText(R"({"message":"","error":"x"})"), "");
    EXPECT_EQ(backend::messageOrErrorText(R"({"error":"  x  "})"), "x");
    EXPECT_EQ(backend::messageOrErrorText(" [1] "), "[1]");
    EXPECT_EQ(backend::messageOrErrorText(" <html><body>Bad gateway</body></html> "), "");
}

TEST_F(BackendFrameTest, IdentifiersThatWouldClimbAreRefusedBeforeAnyRequest)
{
    // Would answer with success, so a request that slipped out would reach ADD_FAILURE instead of
    // failing for some other reason.
    backend.on("GET", "/rh/items/*", 200, R"({"data":{}})");
    // "", "." and ".." would name the collection or the level above it; the
    // network layer would send ".a" as an empty segment.
    for (const char* refused : {"", ".", "..", ".a"}) {
        // The path is built inside the try as well, so the refusal is caught whether it comes from
        // there or from the call.
        try {
            kit::await(frame.get(ApiPath("/items").id(QString::fromUtf8(refused)).add("notes")));
            ADD_FAILURE() << "sent: '" << refused << "'";
        } catch (const ArgumentError& failure) {
            EXPECT_EQ(failure.toString(), "Identifiant invalide.") << refused;
        }
    }
    EXPECT_TRUE(backend.requests().isEmpty());

    // Anything else goes out as one segment, as written.
    const struct {
        // Dots are harmless once the segment holds something else: in "a/.." the slash becomes
        // %2F, so no ".." segment appears. In "%2e%2e" the percent sign is itself encoded as %25,
        // so decoding once gives back the text, not "..".
        const char* identifier;
        const char* target;
    } kept[] = {
        {"...", "/rh/items/.../notes"}, {".ab", "/rh/items/.ab/notes"}, {"a/..", "/rh/items/a%2F../notes"},
        {"../b", "/rh/items/..%2Fb/notes"}, {"%2e%2e", "/rh/items/%252e%252e/notes"},
    };
    for (const auto& c : kept) {
        kit::await(frame.get(ApiPath("/items").id(QString::fromUtf8(c.identifier)).add("notes")));
        EXPECT_EQ(backend.requests().last().target, QString::fromLatin1(c.target)) << c.identifier;
    }
}

TEST_F(BackendFrameTest, ATextFromDataStaysOneSegmentAndOneValue)
{
    backend.on("GET", "/rh/items/*", 200, R"({"data":{}})");
    // Each text would otherwise end the segment, start or split the query,
    // start a fragment or pass for an escape of its own.
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"a/b", "a%2Fb"},       {"a?b=c", "a%3Fb%3Dc"}, {"x&y=z", "x%26y%3Dz"}, {"50%", "50%25"},
        {"%2F", "%252F"},       {"#top", "%23top"},     {"C++ ok", "C%2B%2B%20ok"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString encoded = QString::fromLatin1(c.encoded);
        // The same text serves as identifier and as query value. One expected encoding fits both
        // because this area uses the default query form; the form style would write the space of
        // "C++ ok" as "+".
        kit::await(frame.get(ApiPath("/items").id(text).add("notes"), ApiQuery().add("q", text).add("page", 1)));
        const auto sent = backend.requests().last();
        EXPECT_EQ(sent.target, "/rh/items/" + encoded + "/notes?q=" + encoded + "&page=1") << c.text;
        // The target is compared raw and the value decoded, so the text is shown to survive the
        // whole round trip.
        EXPECT_EQ(sent.queryValue("q"), text) << c.text;
    }
}

TEST_F(BackendFrameTest, PreparedRequestsFormsAndAnswersAsTheyCame)
{
    backend.on("POST", "/rh/files", 201, R"({"data":{"id":"f1"}})");
    backend.on("GET", "/rh/files/f1", [](const RecordedRequest&) { return FakeResponse{200, "%PDF-1.7", "application/pdf", {}}; });
    backend.on("GET", "/rh/files/f2", 404, R"({"message":"Absent"})");
    backend.on("PUT", "/rh/files/f1", 200, "{}");

    MultipartBody form;
    form.addField(QStringLiteral("kind"), QStringLiteral("note"));
    // The full local path is given, but only "a b.pdf" may leave as the file name; the recorded
    // part below checks that the folders are not sent.
    form.addFile(QStringLiteral("file"), QStringLiteral("/home/marie/a b.pdf"), "application/pdf", "%PDF");
    EXPECT_EQ(kit::await(frame.send(testWrite(), frame.multipart(ApiPath("/files"), form)))["data"]["id"], "f1");

    HttpRequest read = frame.request("GET", ApiPath("/files").id(QStringLiteral("f1")));
    // Replaces the area's headers instead of adding to them, so it has to come after request() has
    // filled them in.
    read.headers = HttpHeaders{{"Accept", "application/pdf"}};
    // Not JSON, and still given: the status passed.
    EXPECT_EQ(kit::await(frame.loadAnswer(std::move(read))).body, "%PDF-1.7");
    try {
        // loadAnswer skips the JSON decoding but not the check of the status: a 404 still throws
        // with the table's text.
        kit::await(frame.loadAnswer(frame.request("GET", ApiPath("/files").id(QStringLiteral("f2")))));
        ADD_FAILURE() << "no failure";
    } catch (const FrameTestFailure& failure) {
        EXPECT_EQ(failure.message(), "Absent");
    }
    Json body = Json::object();
    body["kind"] = "note";
    // The counterpart of loadAnswer for writes: it also takes the write argument and hands back
    // the response undecoded. The {} stands for an empty query.
    kit::await(frame.answer(testWrite(), frame.request("PUT", ApiPath("/files").id(QStringLiteral("f1")), {}, body)));
    // urlOf gives the same address from the area alone, without a frame or a client.
    EXPECT_EQ(BackendFrame::urlOf(frameTestArea(), ApiPath("/files").id(7), ApiQuery().add("q", "a b")),
              frame.url(ApiPath("/files").id(7), ApiQuery().add("q", "a b")));

    const auto sent = backend.requests();
    // The requests are in sending order: the POST, the two GETs, then the PUT. The lines below
    // rely on these positions.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    // A form brings its own content type, which must replace the area's JSON one because it names
    // the boundary between the parts.
    EXPECT_EQ(sent[0].header("content-type"), QString::fromLatin1(form.contentType()));
    ASSERT_EQ(sent[0].parts.size(), 2);
    // The file comes first although the field was added before it, so the parts do not follow the
    // order of the add calls.
    EXPECT_EQ(sent[0].parts[0].name, "file");
    EXPECT_EQ(sent[0].parts[0].fileName, "a b.pdf");
    EXPECT_EQ(sent[0].parts[1].content, "note");
    EXPECT_EQ(sent[1].header("accept"), "application/pdf");
    EXPECT_EQ(sent[3].header("content-type"), "application/json");
    EXPECT_EQ(sent[3].body, R"({"kind":"note"})");
}
