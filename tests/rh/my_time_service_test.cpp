/*
 * Drives the time-clock service against a scripted backend: a test registers answers for a method
 * and path, waits for the call, then checks the value returned, the failure text or the requests
 * recorded. The moment comes from the process-wide Clock, which tests pin and the fixture releases
 * afterwards. Where the exact form of a number, key, picture or multipart body matters, an outside
 * program (Python, busboy, an image identifier) reads it, so the service is not measured by its
 * own code. Answers must be registered before the call that uses them.
 */
#include "rh_self_kit.h"

#include "core/http/backend_answer.h"
#include "core/http/plain_error_message.h"
#include "core/utils/clock.h"
#include "core/widgets/still_photo.h"
#include "support/time_zone_scope.h"
#include "support/test_write.h"

#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <tuple>

using rh_test::failureOf;

namespace {

class MyTimeServiceTest : public rh_test::RhBackendTest {
protected:
    // Clock is static and outlives the fixture, so a moment pinned by one test would still hold in
    // the next test of the same process. The override is dropped first, then the base class tears
    // down.
    void TearDown() override
    {
        Clock::setForTesting(std::nullopt);
        RhBackendTest::TearDown();
    }
    // For JSON bodies only; the request with a selfie is multipart and is read through its parts.
    Json bodyOf(const RecordedRequest& request) { return json::parse(request.body); }
    // Gives the keys in the order the object iterates them. The tests compare this with an exact
    // list, so it relies on Json keeping the order of the text: a sorting type would put
    // "accuracy" before "type".
    QStringList keysOf(const Json& object)
    {
        QStringList keys;
        for (const auto& [key, value] : object.items())
            keys << json::qstr(key);
        return keys;
    }

    MyTimeService service;
};

// Serves as both the answer's body and the argument of plainErrorMessage() in the table, so the
// expected text is computed from the same page instead of being copied here.
const QByteArray kHtml = "<!DOCTYPE html><html><body><h1>500 Internal Server Error</h1></body></html>";

} // namespace

// One rule for every answer of the five operations.
TEST_F(MyTimeServiceTest, AnswersAreReadByTheClockRule)
{
    const QString missing = MyTimeService::missingWorkerText();
    // One scripted answer of the status call with its expected outcome. A filled failure means the
    // call must fail with that text, and status_ is then not read.
    struct Case {
        int status;
        QByteArray body;
        QString failure; // empty: the call gives the answer
        QString status_ = {};
    } cases[] = {
        {422, R"({"message":"Pointage refusé."})", QStringLiteral("Pointage refusé.")},
        {500, kHtml, plainErrorMessage(500, kHtml)},
        {404, R"({"message":"Worker not found"})", missing},
        {404, "", missing},
        {422, R"({"message":"Données invalides.","errors":{"type":["Le type est inconnu.","autre"],"x":["y"]}})", QStringLiteral("Le type est inconnu.")},
        {422, R"({"message":"Données invalides.","errors":{}})", QStringLiteral("Données invalides.")},
        {503, "{}", QStringLiteral("Tiskrel RH 503.")},
        {200, "[]", backend::unexpectedAnswer()},
        {200, "", {}, QStringLiteral("off_work")},
        {200, R"({"status":"working"})", {}, QStringLiteral("working")},
        {200, R"({"data":{}})", {}, QStringLiteral("off_work")},
    };
    // Each turn registers the same route again, so the latest registration has to be the one that
    // answers.
    for (const Case& c : cases) {
        backend.on("GET", "/rh/me/time-clock/status", c.status, c.body);
        // Declared inside the loop so that a failing call cannot leave the previous row's status
        // behind.
        QString status;
        const QString failure = failureOf([&] { status = kit::await(service.status()); });
        // The row {200, ""} has no failure text, so it takes the first branch and expects
        // "off_work"; {503, "{}"} takes the second and expects "Tiskrel RH 503.".
        if (c.failure.isEmpty()) {
            EXPECT_EQ(failure, "<no failure>") << c.status << " " << c.body.constData();
            EXPECT_EQ(status, c.status_) << c.body.constData();
        } else {
            EXPECT_EQ(failure, c.failure) << c.status << " " << c.body.constData();
        }
    }
    // The fixed text of a missing record wins on every operation.
    backend.on("GET", "/rh/me/settings", 404, R"({"message":"No worker"})");
    backend.on("GET", "/rh/me/time-history", 404, R"({"message":"No worker"})");
    backend.on("POST", "/rh/time-clock/events", 404, R"({"message":"No worker"})");
    backend.on("POST", "/rh/me/time-corrections", 404, R"({"message":"No worker"})");
    EXPECT_EQ(failureOf([&] { kit::await(service.settings()); }), missing);
    EXPECT_EQ(failureOf([&] { kit::await(service.history(QDate(2025, 3, 1), QDate(2025, 3, 14))); }), missing);
    EXPECT_EQ(failureOf([&] { kit::await(service.clock(testWrite(), QStringLiteral("clock_in"))); }), missing);
    EXPECT_EQ(failureOf([&] { kit::await(service.requestCorrection(testWrite(), QStringLiteral("Oubli"), QDate(2025, 3, 3), QTime(17, 0), QStringLiteral("clock_out"), QDate(2025, 3, 3))); }), missing);

    // A clock answer without a status gives "", the settings their "data" when it is an object.
    backend.on("POST", "/rh/time-clock/events", 201, "");
    // An empty body is a success here too, but it reads as "", whereas the status call above turns
    // the same body into "off_work".
    EXPECT_EQ(kit::await(service.clock(testWrite(), QStringLiteral("clock_in"))), QString());
    backend.on("POST", "/rh/time-clock/events", 201, R"({"status":"working"})");
    EXPECT_EQ(kit::await(service.clock(testWrite(), QStringLiteral("clock_in"))), QStringLiteral("working"));
    backend.on("GET", "/rh/me/settings", 200, R"({"data":{"breaks_enabled":true}})");
    EXPECT_EQ(kit::await(service.settings()), Json({{"breaks_enabled", true}}));
    // Here "data" is an array, so the whole answer comes back, which is why selfie_mode can be
    // found beside it.
    backend.on("GET", "/rh/me/settings", 200, R"({"data":[1],"selfie_mode":"required"})");
    EXPECT_EQ(json::text(kit::await(service.settings()), "selfie_mode"), "required");
    // The clock event is never resent on its own after a failure.
    backend.clearRequests();
    // This path has already received three posts (one 404, two 201). The list was emptied just
    // above so that the count of 1 below belongs to this call alone.
    backend.on("POST", "/rh/time-clock/events", 503, "{}");
    EXPECT_EQ(failureOf([&] { kit::await(service.clock(testWrite(), QStringLiteral("clock_in"))); }), QStringLiteral("Tiskrel RH 503."));
    EXPECT_EQ(backend.count("POST", "/rh/time-clock/events"), 1);
}

// Two calls use up three answers: the first takes the 201, the second meets the 401, the session
// is refreshed and the same event goes out again. That is why three requests are recorded.
TEST_F(MyTimeServiceTest, ClockEventFieldsInOrderWithAFreshVersion4Key)
{
    const TimeZoneScope brussels("Europe/Brussels");
    // Brussels is at UTC+1 in winter, so 23:30 on 31 December must be sent as 22:30 UTC, as
    // checked below.
    Clock::setForTesting(QDateTime(QDate(2024, 12, 31), QTime(23, 30), QTimeZone("Europe/Brussels")));
    backend.onSequence("POST", "/rh/time-clock/events",
                       {FakeResponse::json(201, R"({"status":"working"})"), FakeResponse::json(401, "{}"), FakeResponse::json(201, R"({"status":"off_work"})")});
    EXPECT_EQ(kit::await(service.clock(testWrite(), QStringLiteral("clock_in"), ClockPosition{50.0, 4.3517, 12.5})), "working");
    EXPECT_EQ(kit::await(service.clock(testWrite(), QStringLiteral("clock_out"))), "off_work");
    const QList<RecordedRequest> sent = backend.requests("POST", "/rh/time-clock/events");
    // An ASSERT, because the list is indexed up to 2 right after it.
    ASSERT_EQ(sent.size(), 3);
    const Json first = bodyOf(sent[0]);
    EXPECT_EQ(keysOf(first), QStringList({"type", "source", "idempotency_key", "occurred_at", "timezone", "device_id", "latitude",
                                          "longitude", "accuracy", "location_source"}));
    EXPECT_EQ(first["type"], "clock_in");
    EXPECT_EQ(first["source"], "worker_app");
    EXPECT_EQ(first["occurred_at"], "2024-12-31T22:30:00.000Z");
    EXPECT_EQ(first["timezone"], "Europe/Brussels");
    EXPECT_EQ(first["device_id"], "tiskrel");
    EXPECT_EQ(first["location_source"], "gps");
    for (const RecordedRequest& request : sent) {
        EXPECT_EQ(request.header("accept"), "application/json");
        EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    }
    // Without a position none of the four keys; the resend after the 401 is the same bytes.
    const Json second = bodyOf(sent[1]);
    EXPECT_EQ(keysOf(second), QStringList({"type", "source", "idempotency_key", "occurred_at", "timezone", "device_id"}));
    // Equal bytes include the idempotency key and the moment, so the resend still names the same
    // event. A body built anew would carry another key and could count as a second clocking.
    EXPECT_EQ(sent[2].body, sent[1].body);
    EXPECT_EQ(session.refreshCount(), 1);
    // Two presses are two events, so they must not share a key.
    EXPECT_NE(first["idempotency_key"], second["idempotency_key"]);
    // Python reads both keys as version 4 UUIDs and the numbers as its own repr.
    const QString keys = json::qstr(first["idempotency_key"].get<std::string>()) + u'\n' + json::qstr(second["idempotency_key"].get<std::string>());
    EXPECT_EQ(rh_self::python(QStringLiteral("import sys, uuid\nprint(all(uuid.UUID(k).version == 4 for k in sys.stdin.read().split()))"), keys.toUtf8()),
              "True");
    // Guards the written form and not just the value: 50.0 has to appear as "50.0", since "50"
    // would differ from Python's repr.
    EXPECT_EQ(json::qstr(first["latitude"]) + u' ' + json::qstr(first["longitude"]) + u' ' + json::qstr(first["accuracy"]),
              rh_self::python(QStringLiteral("print(repr(50.0), repr(4.3517), repr(12.5))")));
}

TEST_F(MyTimeServiceTest, NumbersAreWrittenAsPythonReprWrites)
{
    // The edges of repr: 50.0 keeps its ".0", 0.1 + 0.2 needs 17 digits (0.30000000000000004),
    // -0.000125 and 3.0e15 are still written without an exponent, and 5e-324 is the smallest
    // positive double.
    const double values[] = {50.0, 4.3517, 12.5, 0.1 + 0.2, 50.850123456789, -0.000125, 1234567.0, 5e-324, 3.0e15};
    QStringList ours;
    QStringList inputs;
    for (double value : values) {
        ours << MyTimeService::decimalText(value);
        // Seventeen significant digits are enough for Python to read back exactly the same double,
        // so any difference found lies in decimalText() and not in the input.
        inputs << QString::number(value, 'g', 17);
    }
    EXPECT_EQ(ours.join(u' '), rh_self::python(QStringLiteral("import sys\nprint(' '.join(repr(float(x)) for x in sys.stdin.read().split()))"),
                                               inputs.join(u' ').toUtf8()));
}

// The pinned moment names its own zone, so it is one instant whatever the machine says. With New
// York as local zone that instant reads 17:30, yet both fields must stay the same.
TEST_F(MyTimeServiceTest, TheMomentIsUtcAndTheZoneBrusselsOnEveryMachine)
{
    backend.on("POST", "/rh/time-clock/events", 201, R"({"status":"working"})");
    for (const char* zone : {"Europe/Brussels", "UTC", "America/New_York"}) {
        const TimeZoneScope scope(zone);
        Clock::setForTesting(QDateTime(QDate(2024, 12, 31), QTime(23, 30), QTimeZone("Europe/Brussels")));
        kit::await(service.clock(testWrite(), QStringLiteral("clock_in")));
        // Requests pile up over the three zones, so the last one is this turn's.
        const Json body = bodyOf(backend.requests("POST", "/rh/time-clock/events").last());
        EXPECT_EQ(body["occurred_at"], "2024-12-31T22:30:00.000Z") << zone;
        EXPECT_EQ(body["timezone"], "Europe/Brussels") << zone;
    }
}

TEST_F(MyTimeServiceTest, TheSelfieGoesAsAPartAndAResendCarriesTheSameBytes)
{
    // A wide picture, made smaller and saved at quality 80 by the camera adapter.
    QImage wide(1600, 1200, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before anything is drawn.
    wide.fill(QColor(0x30, 0x60, 0x90));
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // encode() reads the picture.
    QPainter(&wide).fillRect(200, 200, 600, 500, QColor(0xF0, 0xC0, 0x40));
    const QByteArray jpeg = StillPhoto::encode(wide, StillPhotoRequest{});
    // Format, width and quality as the identifier reads them: the 1600 pixels of width have become
    // 1200.
    EXPECT_EQ(rh_self::identify(jpeg, QStringLiteral("%m %w %Q")), "JPEG 1200 80");

    // The resend after a 401 carries the same parts: the same key, the same picture.
    backend.onSequence("POST", "/rh/time-clock/events", {FakeResponse::json(401, "{}"), FakeResponse::json(201, R"({"status":"working"})")});
    const ClockSelfie selfie{QStringLiteral("selfie.jpg"), jpeg};
    EXPECT_EQ(kit::await(service.clock(testWrite(), QStringLiteral("clock_in"), ClockPosition{50.85, 4.35, 8}, selfie)), "working");
    const QList<RecordedRequest> sent = backend.requests("POST", "/rh/time-clock/events");
    ASSERT_EQ(sent.size(), 2);
    // Ten fields and the picture. Both sizes are asserted because the loop below indexes the two
    // lists together.
    ASSERT_EQ(sent[0].parts.size(), 11);
    ASSERT_EQ(sent[1].parts.size(), sent[0].parts.size());
    for (int index = 0; index < sent[0].parts.size(); ++index) {
        const RecordedPart& first = sent[0].parts[index];
        const RecordedPart& again = sent[1].parts[index];
        // Compares a part as a whole, the idempotency key and the picture's bytes among them.
        EXPECT_EQ(std::tie(first.name, first.fileName, first.contentType, first.content), std::tie(again.name, again.fileName, again.contentType, again.content))
            << first.name.toStdString();
    }
    // This header holds the multipart boundary, so equality means the resend uses the same
    // boundary as the first attempt.
    EXPECT_EQ(sent[1].header("content-type"), sent[0].header("content-type"));
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_TRUE(sent[0].header("content-type").startsWith("multipart/form-data; boundary=")) << sent[0].header("content-type").toStdString();

    // The body as busboy reads it.
    const HttpRequest request = service._clockRequest(QStringLiteral("clock_in"), ClockPosition{50.85, 4.35, 8}, selfie,
                                                      QStringLiteral("5f0c4f64-3c2e-4b9a-9b7e-2f1d3c4b5a69"));
    // Goes with what the other tests see of clock(): a single request after a 503, yet a resend
    // after a 401.
    EXPECT_TRUE(request.sendOnce);
    // The header is handed over with the body because the boundary needed to split it stands
    // there.
    const Json parts = rh_self::busboyParts(request.headers.value("Content-Type"), request.body);
    QStringList fields;
    for (const Json& field : parts["fields"])
        fields << json::text(field, "name");
    EXPECT_EQ(fields, QStringList({"type", "source", "idempotency_key", "occurred_at", "timezone", "device_id", "latitude", "longitude",
                                   "accuracy", "location_source"}));
    // The positions follow the list just checked: 2 is the key, 7 the longitude, 8 the accuracy.
    EXPECT_EQ(json::text(parts["fields"][2], "value"), "5f0c4f64-3c2e-4b9a-9b7e-2f1d3c4b5a69");
    EXPECT_EQ(json::text(parts["fields"][7], "value"), "4.35");
    // The accuracy was given as 8 and goes out in the same repr form as in the JSON body.
    EXPECT_EQ(json::text(parts["fields"][8], "value"), "8.0");
    ASSERT_EQ(parts["files"].size(), 1u);
    const Json& file = parts["files"][0];
    EXPECT_EQ(json::text(file, "field"), "selfie");
    EXPECT_EQ(json::text(file, "filename"), "selfie.jpg");
    // The part carries the general binary type, although its file name ends in .jpg.
    EXPECT_EQ(json::text(file, "mimeType"), "application/octet-stream");
    // The bytes come back as hex text because JSON cannot hold them raw.
    EXPECT_EQ(QByteArray::fromHex(json::text(file, "hex").toLatin1()), jpeg);
}

TEST_F(MyTimeServiceTest, CorrectionsAndHistorySendTheChosenDaysAsTheyAre)
{
    const TimeZoneScope brussels("Europe/Brussels");
    backend.on("POST", "/rh/me/time-corrections", 201, "");
    // 02:30 does not exist in Brussels that night: the text is the wall time chosen.
    kit::await(service.requestCorrection(testWrite(), QStringLiteral("Oubli du badge"), QDate(2025, 3, 30), QTime(2, 30), QStringLiteral("clock_in"), QDate(2025, 3, 30)));
    const RecordedRequest sent = backend.requests("POST", "/rh/me/time-corrections").first();
    // The moment has no "Z" and no offset. Passing it through a local date-time would move 02:30,
    // an hour skipped that night, to another time.
    EXPECT_EQ(sent.body, R"({"work_date":"2025-03-30","requested_type":"clock_in","requested_at":"2025-03-30T02:30:00.000","reason":"Oubli du badge"})");
    EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
    backend.on("GET", "/rh/me/time-history", 200, R"({"days":[]})");
    kit::await(service.history(QDate(2025, 3, 17), QDate(2025, 3, 30)));
    EXPECT_EQ(backend.requests("GET", "/rh/me/time-history").first().query, "from=2025-03-17&to=2025-03-30");
}
