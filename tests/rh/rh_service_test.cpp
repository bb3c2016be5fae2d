/*
 * Runs one client object against a scripted HTTP backend and checks both directions: how answers
 * become values or failure sentences, and what requests leave. A test scripts routes on backend,
 * drives a call to its end with kit::await, then compares the returned value, the sentence
 * failureOf caught, or the recorded requests. Requests pile up in order within a test, so later
 * checks can index or count them. The upload test points the base at a raw capture server instead,
 * since there the exact bytes matter.
 */
#include "rh_test_kit.h"

#include "settings/raw_capture_server.h"
#include "support/test_write.h"

using rh_test::failureOf;

namespace {

// One service serves a whole test, even after useBase moves the base: the address is looked up at
// call time, not kept from construction.
class RhServiceTest : public rh_test::RhBackendTest {
protected:
    RhService service;
};

// The explicit length 6 keeps the zero byte and the 0xff after it; without it the text would end
// at the zero. The tail starts like a multipart delimiter and is not valid UTF-8, so bytes that
// were cut or passed through a text conversion would no longer compare equal.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489") + QByteArray("\r\n--\0\xff", 6);

} // namespace

// Every answer must be one JSON object, whatever its status; an error status
// speaks with its "message" alone, else with the area's own sentence.
TEST_F(RhServiceTest, AnswersAreReadByOneRule)
{
    const QString decoding = RhService::decodingError();
    // The delimiter j in one case is needed because its text holds a closing bracket followed by a
    // quote, which would end a plain raw string early. An error status whose body is not an
    // object, such as 502 with HTML or 500 with [], gives the decoding sentence and not the
    // unavailable one.
    struct Case {
        int status;
        QByteArray body;
        QString failure; // empty: the call gives the answer
    } cases[] = {
        {200, R"({"code":"A1B2"})", {}},
        {201, R"({"code":"A1B2"})", {}},
        {200, R"([{"code":"A1B2"}])", decoding},
        {204, "", decoding},
        {200, "", decoding},
        {200, "null", decoding},
        {422, R"({"message":"Le code existe déjà."})", QStringLiteral("Le code existe déjà.")},
        {422, R"j({"message":"Accès refusé (403)"})j", QStringLiteral("Accès refusé (403)")},
        {500, "{}", RhService::unavailable()},
        {500, R"({"message":null})", RhService::unavailable()},
        {502, "<html><body>Bad gateway</body></html>", decoding},
        {500, "[]", decoding},
    };
    for (const Case& c : cases) {
        backend.on("POST", "/rh/kiosk/enrollment-codes", c.status, c.body);
        Json answer;
        // failureOf turns a thrown failure into its text and gives "<no failure>" when nothing was
        // thrown; answer lives outside the lambda so that it can still be read below.
        const QString failure = failureOf([&] { answer = kit::await(service.createEnrollmentCode(testWrite())); });
        if (c.failure.isEmpty()) {
            EXPECT_EQ(failure, "<no failure>") << c.status << " " << c.body.constData();
            EXPECT_EQ(json::text(answer, "code"), "A1B2");
        } else {
            EXPECT_EQ(failure, c.failure) << c.status << " " << c.body.constData();
        }
    }
    // A refused request is sent once: no operation retries on its own.
    EXPECT_EQ(backend.count("POST", "/rh/kiosk/enrollment-codes"), int(std::size(cases)));
}

// A missing, null or non-array "data" is an empty list and not a failure. Inside an array, entries
// that are not objects are dropped in silence: of the six in the last case two remain, and their
// ids 3 and "w-4" both read as text.
TEST_F(RhServiceTest, ListsKeepTheirObjectsOnly)
{
    struct Case {
        QByteArray body;
        QStringList ids;
    } cases[] = {
        {"{}", {}},
        {R"({"data":null})", {}},
        {R"({"data":{"id":1}})", {}},
        {R"({"data":[1,"deux",null,[],{"id":3},{"id":"w-4"}]})", {QStringLiteral("3"), QStringLiteral("w-4")}},
    };
    for (const Case& c : cases) {
        backend.on("GET", "/rh/company/users", 200, c.body);
        QStringList ids;
        for (const Json& user : kit::await(service.companyUsers()))
            ids << json::textOf(json::at(user, "id"));
        EXPECT_EQ(ids, c.ids) << c.body.constData();
    }
    // Without "data" the result is an empty object: the "meta" beside it must not pass for the
    // dashboard.
    backend.on("GET", "/rh/dashboard", 200, R"({"meta":{}})");
    EXPECT_EQ(kit::await(service.dashboard()), Json::object());
}

// No photo is a normal result: 404 gives an empty optional, even with a message. The two 500
// answers follow the common rule, {} being unavailable and HTML unreadable.
TEST_F(RhServiceTest, WorkerPhotoIsTheBytesOrNone)
{
    backend.on("GET", "/rh/workers/7/photo", [](const RecordedRequest&) {
        FakeResponse png = FakeResponse::json(200, kPng);
        png.contentType = "image/png";
        return png;
    });
    backend.on("GET", "/rh/workers/8/photo", 404, R"({"message":"Pas de photo"})");
    backend.on("GET", "/rh/workers/9/photo", 500, "{}");
    backend.on("GET", "/rh/workers/10/photo", 500, "<html>oops</html>");

    const std::optional<QByteArray> photo = kit::await(service.workerPhoto(QStringLiteral("7")));
    ASSERT_TRUE(photo);
    EXPECT_EQ(*photo, kPng);
    EXPECT_FALSE(kit::await(service.workerPhoto(QStringLiteral("8"))));
    EXPECT_EQ(failureOf([&] { kit::await(service.workerPhoto(QStringLiteral("9"))); }), RhService::unavailable());
    EXPECT_EQ(failureOf([&] { kit::await(service.workerPhoto(QStringLiteral("10"))); }), RhService::decodingError());
    EXPECT_FALSE(backend.requests("GET", "/rh/workers/7/photo").first().hasHeader("content-type"));
}

// One trailing "/" is dropped at every call: a base ending in two keeps one.
TEST_F(RhServiceTest, TheBaseLosesOneTrailingSlashAtEveryCall)
{
    backend.on("GET", "/rh/dashboard", 200, R"({"data":{"date":"une"}})");
    backend.on("GET", "/rh//dashboard", 200, R"({"data":{"date":"deux"}})");
    EXPECT_EQ(json::text(kit::await(service.dashboard()), "date"), "une");
    // The base /rh// loses one slash, then /dashboard is appended, which makes /rh//dashboard.
    useBase(backend.url(QStringLiteral("/rh//")));
    EXPECT_EQ(json::text(kit::await(service.dashboard()), "date"), "deux");
    EXPECT_EQ(backend.requests().at(0).target, "/rh/dashboard");
    EXPECT_EQ(backend.requests().at(1).target, "/rh//dashboard");
}

TEST_F(RhServiceTest, RequestsAsSent)
{
    backend.on("GET", "/rh/workers", 200, R"({"data":[]})");
    backend.on("GET", "/rh/statistics", 200, R"({"totals":{}})");
    backend.on("POST", "/rh/notifications", 200, R"({"data":{}})");
    backend.on("POST", "/rh/workers", 201, R"({"data":{"id":5}})");
    // The wildcard lets the id a/b match however its slash is escaped; the exact target is checked
    // below.
    backend.on("PATCH", "/rh/workers/a*", 200, R"({"data":{}})");
    backend.on("POST", "/rh/worker-devices/d1/revoke", 200, "{}");
    backend.on("DELETE", "/rh/kiosk/devices/k1", 200, "{}");

    kit::await(service.workers());
    kit::await(service.workers(true));
    // The extra filter "from" replaces the argument 2026-01-01 yet keeps its first place in the
    // query; the new keys follow in the order given, with "+", "&" and spaces percent-encoded.
    kit::await(service.statistics(QStringLiteral("2026-01-01"), QStringLiteral("2026-12-31"),
                                  {{QStringLiteral("granularity"), QStringLiteral("month")},
                                   {QStringLiteral("from"), QStringLiteral("2026-02-01")},
                                   {QStringLiteral("worker_id"), QStringLiteral("C++ & co")}}));
    // The text comes first and the title second; without a worker id the body carries an explicit
    // null.
    kit::await(service.sendNotification(testWrite(), QStringLiteral("Réunion à 9 h"), QStringLiteral("Info")));
    kit::await(service.sendNotification(testWrite(), QStringLiteral("Bonjour"), QStringLiteral("Mot"), QStringLiteral("12")));
    EXPECT_EQ(json::textOf(json::at(kit::await(service.createWorker(testWrite(), Json{{"keycloak_id", "kc-1"}})), "data")), R"({"id":5})");
    kit::await(service.updateWorker(testWrite(), QStringLiteral("a/b"), Json{{"daily_hours", 7.6}}));
    kit::await(service.revokeWorkerDevice(testWrite(), QStringLiteral("d1")));
    kit::await(service.revokeDevice(testWrite(), QStringLiteral("k1")));

    // Positions follow the nine calls above, so adding or moving a call shifts the indexes used
    // below.
    const QList<RecordedRequest> sent = backend.requests();
    ASSERT_EQ(sent.size(), 9);
    EXPECT_EQ(sent[0].target, "/rh/workers");
    EXPECT_EQ(sent[1].target, "/rh/workers?sync=1");
    EXPECT_EQ(sent[2].query, "from=2026-02-01&to=2026-12-31&granularity=month&worker_id=C%2B%2B%20%26%20co");
    EXPECT_EQ(sent[3].body, R"({"worker_id":null,"type":"announcement","title":"Info","body":"Réunion à 9 h"})");
    EXPECT_EQ(sent[4].body, R"({"worker_id":"12","type":"announcement","title":"Mot","body":"Bonjour"})");
    EXPECT_EQ(sent[5].body, R"({"keycloak_id":"kc-1"})");
    EXPECT_EQ(sent[6].method, "PATCH");
    EXPECT_EQ(sent[6].target, "/rh/workers/a%2Fb");
    EXPECT_EQ(sent[6].body, R"({"daily_hours":7.6})");
    for (int index : {3, 4, 5, 6})
        EXPECT_EQ(sent[index].header("content-type"), "application/json") << index;
    // Bodiless requests carry no type; every request the bearer, the company and JSON accept.
    for (int index : {0, 1, 2, 7, 8})
        EXPECT_FALSE(sent[index].hasHeader("content-type")) << index;
    for (const RecordedRequest& request : sent) {
        EXPECT_EQ(request.header("authorization"), "Bearer test-token");
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_TRUE(request.hasHeader("x-vortan-company-slug"));
    }
}

// The part carries the file's base name, never the folders of the user's
// disk, and no type of its own; the bytes as they went are read by busboy.
TEST_F(RhServiceTest, PhotoUploadSendsOneUntypedPartUnderTheBaseName)
{
    RawCaptureServer raw(R"({"data":{"photo_url":"x"}})");
    useBase(raw.baseUrl() + QStringLiteral("/rh/"));
    // Both kinds of separator must be cut, whatever the platform the test runs on.
    const QString paths[] = {QStringLiteral("/home/marie/Images/portrait é.png"), QStringLiteral("C:\\Users\\marie\\portrait é.png")};
    for (const QString& path : paths) {
        // Emptied for each path, so that a size of 1 proves a single request for this upload.
        raw.captured.clear();
        const Json answer = kit::await(service.uploadWorkerPhoto(testWrite(), QStringLiteral("7"), RhPickedFile{path, kPng}));
        EXPECT_EQ(json::text(json::at(answer, "data"), "photo_url"), "x");
        ASSERT_EQ(raw.captured.size(), 1);
        const RawCaptureServer::Captured& request = raw.captured.first();
        EXPECT_TRUE(request.head.startsWith("POST /rh/workers/7/photo ")) << request.head.constData();
        EXPECT_TRUE(request.header("content-type").startsWith(QStringLiteral("multipart/form-data; boundary=")));

        const Json parts = settingsMultipartParts(request);
        EXPECT_EQ(json::at(parts, "fields"), Json::array());
        ASSERT_EQ(json::at(parts, "files").size(), 1u);
        const Json& file = json::at(parts, "files")[0];
        EXPECT_EQ(json::text(file, "name"), "photo");
        EXPECT_EQ(json::text(file, "filename"), "portrait é.png");
        EXPECT_EQ(QByteArray::fromBase64(json::text(file, "base64").toLatin1()), kPng);
        // busboy calls a part without a type octet-stream: its head says there is none.
        const QByteArray partHead = request.body.left(request.body.indexOf("\r\n\r\n"));
        EXPECT_FALSE(partHead.toLower().contains("content-type")) << partHead.constData();
        EXPECT_FALSE(request.body.contains("marie"));
    }
}
