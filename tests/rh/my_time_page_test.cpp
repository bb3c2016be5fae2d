/*
 * Drives a MyTimePage through its widgets against a scripted backend, then checks what the page
 * shows and which requests the backend recorded. The fixture registers default answers; a test
 * replaces some of them, opens the page, clicks, waits for the busy or loading state to end, and
 * only then asserts. Answers must be in place before the load or punch that is to read them. The
 * position source, the selfie factory, the clock and the message handlers are process-wide, so the
 * fixture undoes them after each test. Several expected values are checked a second time by
 * outside tools, Python for time zones and an image identifier for the JPEG.
 */
#include "rh_self_kit.h"

#include "core/http/authenticated_http_client.h"
#include "core/ui/snack_bar.h"
#include "core/ui/theme.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/widgets/busy_action.h"
#include "core/widgets/still_photo.h"
#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"
#include "rh/my_time_page.h"
#include "support/held_answers.h"
#include "support/time_zone_scope.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QNmeaPositionInfoSource>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimeZone>

#include <memory>

using namespace std::chrono_literals;

namespace {

// NMEA sentences of a receiver without a fix: GGA has quality 0 and RMC has status V, with empty
// coordinates, at two moments one second apart. The two digits after the asterisk are a checksum
// over the text between $ and *, so an edited sentence needs a new one or Qt discards it.
const char* kNoFixLog = "$GPGGA,120000.00,,,,,0,00,,,M,,M,,*4B\r\n"
                        "$GPRMC,120000.00,V,,,,,,,151226,,,N*7D\r\n"
                        "$GPGGA,120001.00,,,,,0,00,,,M,,M,,*4A\r\n"
                        "$GPRMC,120001.00,V,,,,,,,151226,,,N*7C\r\n";
const char* kFixLog = "$GPGGA,120000.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*65\r\n"
                      "$GPRMC,120000.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*58\r\n"
                      "$GPGGA,120001.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*64\r\n"
                      "$GPRMC,120001.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*59\r\n";

class MyTimePageTest : public rh_test::RhBackendTest {
protected:
    // The base class comes first because the routes are registered on its backend. The defaults
    // describe a worker who is off work, with empty settings and no days, and whose punches and
    // corrections are accepted. A later registration of the same route replaces the earlier one,
    // which is how tests change a single answer.
    void SetUp() override
    {
        RhBackendTest::SetUp();
        answer(R"({"status":"off_work"})", R"({"data":{}})", R"({"days":[]})");
        backend.on("POST", "/rh/time-clock/events", 201, R"({"status":"working"})");
        backend.on("POST", "/rh/me/time-corrections", 201, "{}");
    }
    // The page is destroyed first, while the hooks and the backend it works with are still in
    // place. The process-wide hooks are then put back to their defaults so that the next test does
    // not inherit them, and the base class closes last.
    void TearDown() override
    {
        page.reset();
        StillPhoto::setFactoryForTesting(std::nullopt);
        plugins::setPositionSourceFactory({});
        engine::BinaryMessenger::instance().clearHandlers();
        Clock::setForTesting(std::nullopt);
        RhBackendTest::TearDown();
    }
    // Sets the three answers that one load of the page reads. A page already open keeps what it
    // has shown until it loads again.
    void answer(const QByteArray& status, const QByteArray& settings, const QByteArray& history)
    {
        backend.on("GET", "/rh/me/time-clock/status", 200, status);
        backend.on("GET", "/rh/me/settings", 200, settings);
        backend.on("GET", "/rh/me/time-history", 200, history);
    }
    // Builds a new page and waits for its first load. Calling it again replaces the previous page,
    // while the backend's request counts run on. The wait uses EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value, so after a timeout the caller still gets
    // the page.
    MyTimePage* open()
    {
        page = std::make_unique<MyTimePage>();
        page->resize(900, 1000);
        page->show();
        EXPECT_TRUE(kit::waitUntil([this] { return !page->isLoading(); }));
        return page.get();
    }
    // Collects the punch buttons found, in the order of this list and not in the order of the
    // layout. Expected lists must follow it, for example break_start before clock_out.
    QStringList buttons()
    {
        QStringList keys;
        for (const char* type : {"clock_in", "break_start", "break_end", "clock_out"})
            if (kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-") + QLatin1String(type), true))
                keys << QString::fromLatin1(type);
        return keys;
    }
    // A missing label gives a null string, which compares equal to an empty one. The empty entries
    // of the table below therefore accept both a label that is absent and one without text.
    QString textOf(const char* key)
    {
        auto* label = kit::byKey<QLabel>(page.get(), QString::fromLatin1(key), true);
        return label ? label->text() : QString();
    }
    // The bar is searched from the page's window, not from the page itself. No bar reads as an
    // empty string.
    QString snack()
    {
        auto* bar = kit::byKey<TiskrelSnackBar>(page->window(), QStringLiteral("tiskrel-snack-bar"), true);
        return bar ? bar->text() : QString();
    }
    // Only clicks. The punch goes on afterwards, so callers wait for the request count or the end
    // of the busy state before they check anything.
    void press(const char* type) { kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-") + QLatin1String(type), true)); }
    // Puts the geolocation plugin on the messenger and makes its position source replay the given
    // log. It may be called again in the same test, and the new log then serves the next punch
    // without reopening the page.
    void replayPositions(const char* log)
    {
        registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(channels::kGeolocationPlugin), &engine::BinaryMessenger::instance(), &owner);
        plugins::registerGeolocationPlugin(registrar.get());
        const QByteArray bytes(log);
        // The lambda keeps its own copy of the log, and each source gets its own buffer, so every
        // replay starts at the first sentence. The buffer is a child of the source and is deleted
        // with it.
        plugins::setPositionSourceFactory([bytes](QObject* parent) -> QGeoPositionInfoSource* {
            // Simulation mode plays the sentences at the pace of their time stamps, so these logs
            // last about a second instead of being read at once.
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto* device = new QBuffer(source);
            device->setData(bytes);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            // Qt derives the horizontal accuracy as 2 × dilution × this range error: 2 × 1.0 ×
            // 6.25 = 12.5, the value expected in the request. Without a range error it reports no
            // accuracy.
            source->setUserEquivalentRangeError(6.25);
            return source;
        });
    }

    // Keeps a snack bar up for a minute, so its text can still be read after a wait, and an empty
    // snack() means that none was shown.
    ScopedTunable snackStays{kSnackBarDuration, 60s};
    std::unique_ptr<MyTimePage> page;
    // Declared before the registrar that receives its address. Members are destroyed in reverse
    // order, so the registrar goes before this widget.
    QWidget owner;
    std::unique_ptr<engine::PluginRegistrar> registrar;
};

} // namespace

// The gate (first match wins), the buttons of each status, the requirement line.
TEST_F(MyTimePageTest, GatesButtonsAndRequirementsAsATable)
{
    // Three rows fix the precedence of the gates: with all three causes present the disabled text
    // wins, then biometrics, then the registered device. Other rows fix how odd values are read:
    // the string "true" does not enable breaks, a null time_clock_enabled does not disable the
    // clock, and an unknown or empty status offers only clock_in. An optional selfie adds nothing
    // to the requirement line.
    struct Case {
        QByteArray status;
        QByteArray settings;
        QStringList buttons;
        QString gate;
        QString requirements;
    } cases[] = {
        {"off_work", "{}", {"clock_in"}, {}, {}},
        {"", "{}", {"clock_in"}, {}, {}},
        {"on_holiday", R"({"breaks_enabled":true})", {"clock_in"}, {}, {}},
        {"working", "{}", {"clock_out"}, {}, {}},
        {"working", R"({"breaks_enabled":"true"})", {"clock_out"}, {}, {}},
        {"working", R"({"breaks_enabled":true})", {"break_start", "clock_out"}, {}, {}},
        {"on_break", R"({"breaks_enabled":true})", {"break_end"}, {}, {}},
        {"working", R"({"time_clock_enabled":false,"biometrics_enabled":true,"require_registered_device":true})", {},
         QStringLiteral("Le pointage est désactivé pour vous dans Tiskrel RH."), {}},
        {"working", R"({"biometrics_enabled":true,"require_registered_device":true})", {},
         QStringLiteral("Votre pointage exige une confirmation biométrique : utilisez l’application Tiskrel RH."), {}},
        {"working", R"({"require_registered_device":true,"time_clock_enabled":null})", {},
         QStringLiteral("Votre pointage n’est autorisé que depuis un appareil enregistré dans Tiskrel RH."), {}},
        {"off_work", R"({"geolocation_mode":"optional","selfie_mode":"optional"})", {"clock_in"}, {}, QStringLiteral("Position jointe si disponible")},
        {"off_work", R"({"geolocation_mode":"required","selfie_mode":"required"})", {"clock_in"}, {},
         QStringLiteral("Position obligatoire · Selfie obligatoire")},
        {"off_work", R"({"geolocation_mode":"disabled","selfie_mode":"required"})", {"clock_in"}, {}, QStringLiteral("Selfie obligatoire")},
    };
    // Only these two statuses have a label of their own here; the others fall back to "Pas encore
    // pointé". The status is expected even in the gated rows, where no button is offered.
    const QMap<QString, QString> labels = {{"working", "Au travail"}, {"on_break", "En pause"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.constData());
        answer(json::dump(Json{{"status", json::str(QString::fromUtf8(c.status))}}), c.settings, R"({"days":[]})");
        open();
        EXPECT_EQ(buttons(), c.buttons) << c.status.constData();
        EXPECT_EQ(textOf("my-time-gate"), c.gate);
        EXPECT_EQ(textOf("my-time-requirements"), c.requirements);
        EXPECT_EQ(textOf("my-time-status"), labels.value(QString::fromUtf8(c.status), QStringLiteral("Pas encore pointé")));
    }
}

// Qt's NMEA source without a fix, the limit shortened: "optional" clocks
// without a position and without a word, "required" stops with its text.
TEST_F(MyTimePageTest, APositionThatDoesNotComeStopsOnlyARequiredClock)
{
    // Gives up on a position after 400 ms, so the case without a fix ends quickly.
    ScopedTunable quick(kMyTimePositionLimit, 400ms);
    replayPositions(kNoFixLog);
    answer(R"({"status":"off_work"})", R"({"geolocation_mode":"optional"})", R"({"days":[]})");
    open();
    press("clock_in");
    // The request count alone is reached before the punch has ended. Waiting for the busy state as
    // well means that the answer has been handled and the snack bar set.
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/rh/time-clock/events") == 1 && !page->isBusy(); }));
    const Json sent = json::parse(backend.requests("POST", "/rh/time-clock/events").first().body);
    // Without a position the keys are absent from the body, not sent as empty or null.
    EXPECT_FALSE(sent.contains("latitude"));
    EXPECT_FALSE(sent.contains("location_source"));
    EXPECT_EQ(snack(), "Arrivée enregistré(e).");

    answer(R"({"status":"off_work"})", R"({"geolocation_mode":"required"})", R"({"days":[]})");
    open();
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy(); }));
    EXPECT_EQ(snack(), "Votre position est obligatoire pour pointer. Autorisez la localisation puis réessayez.");
    // Still the one event of the optional case above: counts add up over the pages of a test, so
    // the required punch sent nothing.
    EXPECT_EQ(backend.count("POST", "/rh/time-clock/events"), 1);

    // With a fix, the position goes with the event.
    replayPositions(kFixLog);
    // The log needs real time to play, so the limit is raised to 15 s. The 20 s wait below is
    // longer than that, which lets the page end the punch by itself before the test gives up.
    ScopedTunable patient(kMyTimePositionLimit, 15s);
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/rh/time-clock/events") == 2 && !page->isBusy(); }, 20s));
    const Json located = json::parse(backend.requests("POST", "/rh/time-clock/events").last().body);
    // The coordinates are read as JSON strings, and get would throw on a number. They are compared
    // as numbers so that the count of decimals sent does not matter.
    EXPECT_NEAR(std::stod(located["latitude"].get<std::string>()), 50.85, 1e-9);
    EXPECT_NEAR(std::stod(located["longitude"].get<std::string>()), 4.35, 1e-9);
    EXPECT_EQ(located["accuracy"], "12.5");
    EXPECT_EQ(located["location_source"], "gps");
}

// A factory that returns no picture stands for a photo that was not taken: the punch must stop
// with its text and send nothing. With a picture the same page sends a multipart request that
// carries the JPEG.
TEST_F(MyTimePageTest, ARequiredSelfieIsTakenOrTheClockStops)
{
    answer(R"({"status":"off_work"})", R"({"selfie_mode":"required"})", R"({"days":[]})");
    std::optional<StillPhotoRequest> asked;
    StillPhoto::setFactoryForTesting([&asked](const StillPhotoRequest& request) -> std::optional<QImage> {
        // Keeps the request the page made, so that the camera side, the maximum width and the
        // quality can be checked after the punch has stopped.
        asked = request;
        return std::nullopt;
    });
    open();
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy(); }));
    EXPECT_EQ(snack(), "Le selfie est obligatoire pour pointer.");
    EXPECT_EQ(backend.count("POST", "/rh/time-clock/events"), 0);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->facing, CameraFacing::front);
    EXPECT_EQ(asked->maxWidth, 1200);
    EXPECT_EQ(asked->quality, 80);

    StillPhoto::setFactoryForTesting([](const StillPhotoRequest&) -> std::optional<QImage> {
        // 640 pixels is under the maximum width of 1200, so the picture is expected to arrive
        // unscaled, at width 640.
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture;
    });
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/rh/time-clock/events") == 1 && !page->isBusy(); }));
    const RecordedRequest sent = backend.requests("POST", "/rh/time-clock/events").first();
    // Counts all parts, the form fields as well as the selfie. A field added to the punch changes
    // this number.
    ASSERT_EQ(sent.parts.size(), 7);
    QByteArray jpeg;
    // Name, file name and content type must all match. Otherwise jpeg stays empty and the check
    // below fails.
    for (const RecordedPart& part : sent.parts)
        if (part.name == u"selfie" && part.fileName == u"selfie.jpg" && part.contentType == u"application/octet-stream")
            jpeg = part.content;
    // The format asks for the image type, the width and the JPEG quality; 80 is the quality the
    // page requested above.
    EXPECT_EQ(rh_self::identify(jpeg, QStringLiteral("%m %w %Q")), "JPEG 640 80");
}

// Buttons stay disabled from the press to the end of the reload after it,
// and the status moves only by the server's answers.
TEST_F(MyTimePageTest, ButtonsWaitForTheReloadAfterAPunch)
{
    open();
    HeldAnswers held;
    // Registered after open(), so the first load was answered normally and only a reload can be
    // held here.
    backend.on("GET", "/rh/me/time-clock/status", held.hold(FakeResponse::json(200, R"({"status":"working"})")));
    backend.on("POST", "/rh/time-clock/events", 503, R"({"message":"Service indisponible"})");
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy(); }));
    EXPECT_EQ(snack(), "Service indisponible");
    EXPECT_EQ(page->status(), "off_work");
    EXPECT_EQ(held.arrived(), 0); // a failed punch is reported, not followed by a load

    backend.on("POST", "/rh/time-clock/events", 201, R"({"status":"working"})");
    press("clock_in");
    // The punch has been answered and the reload it started is now waiting at the backend. In this
    // state the page must still be busy, yet already show the status from the punch's own answer.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(page->isBusy());
    EXPECT_EQ(page->status(), "working");
    EXPECT_EQ(snack(), "Arrivée enregistré(e).");
    held.release();
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy() && !page->isLoading(); }));
    EXPECT_EQ(textOf("my-time-status"), "Au travail");
    auto* departure = kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-clock_out"), true);
    ASSERT_NE(departure, nullptr);
    EXPECT_TRUE(departure->isEnabled());
}

// A punch whose answer never came may stand: the user is told, the status
// is read again before a button is offered, and a second press of the same
// punch goes under its first key, which the server records once.
TEST_F(MyTimePageTest, APunchWithoutAnAnswerIsSentAgainUnderItsFirstKey)
{
    // Shortens the client's wait for an answer to one second, so the held punch soon counts as
    // unanswered.
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    open();
    HeldAnswers late;
    backend.on("POST", "/rh/time-clock/events", late.hold(FakeResponse::json(201, R"({"status":"working"})")));
    // Taken before the press, so that a higher count proves a new status read and not the one of
    // the first load.
    const int statusReads = backend.count("GET", "/rh/me/time-clock/status");
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == outcomeUnknownMessage(); }));
    // The second press must wait for this: a press while a write is still running would send
    // nothing.
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/me/time-clock/status") > statusReads && !isAnyWriteRunning(); }));
    backend.on("POST", "/rh/time-clock/events", 201, R"({"status":"working"})");
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([this] { return backend.count("POST", "/rh/time-clock/events") == 2 && !isAnyWriteRunning(); }));
    const QList<RecordedRequest> punches = backend.requests("POST", "/rh/time-clock/events");
    // The key travels in the JSON body. The first one is checked for being non-empty, since two
    // missing keys would also compare equal.
    const auto keyOf = [](const RecordedRequest& request) { return json::text(json::parse(request.body), "idempotency_key"); };
    EXPECT_FALSE(keyOf(punches[0]).isEmpty());
    EXPECT_EQ(keyOf(punches[0]), keyOf(punches[1]));
    late.release();
}

// A second punch while one runs sends nothing: the buttons and clockNow are
// one press of the page.
TEST_F(MyTimePageTest, ASecondPunchWhileOneRunsSendsNothing)
{
    open();
    HeldAnswers held;
    backend.on("POST", "/rh/time-clock/events", held.hold(FakeResponse::json(201, R"({"status":"working"})")));
    press("clock_in");
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(page->isBusy());
    // Calls the page directly, so the disabled button cannot be what stops the second punch; the
    // press after it tries the button too.
    page->clockNow(QStringLiteral("clock_in"));
    press("clock_in");
    held.release();
    // The count is read only after the first punch and its reload have ended, so a second punch
    // that had merely been queued would show up as well.
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isBusy() && !page->isLoading(); }));
    EXPECT_EQ(backend.count("POST", "/rh/time-clock/events"), 1);
}

// A correction whose answer never came is not sent again from its dialog,
// and once the dialog is closed the days are read again; the link stays
// busy from its press until then.
TEST_F(MyTimePageTest, ACorrectionWithoutAnAnswerIsSentOnceAndTheDaysAreReadAgain)
{
    ScopedTunable quickLimit{AuthenticatedHttpClient::kResponseHeadLimit, 1s};
    // One day with worked time is enough for the page to show a day with its correction link.
    answer(R"({"status":"off_work"})", "{}", R"({"days":[{"work_date":"2025-03-30","worked_seconds":7200,"events":[]}]})");
    open();
    HeldAnswers late;
    backend.on("POST", "/rh/me/time-corrections", late.hold(FakeResponse::json(201, "{}")));
    const int reads = backend.count("GET", "/rh/me/time-clock/status");
    kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-correct"), true));
    QWidget* window = page->window();
    kit::waitForControl(window, QStringLiteral("my-time-correction-dialog"));
    // Nothing has been sent yet: the open dialog alone keeps the page busy.
    EXPECT_TRUE(page->isBusy());
    auto* reason = kit::byKey<QPlainTextEdit>(window, QStringLiteral("my-time-correction-reason"), true);
    reason->setPlainText(QStringLiteral("Badge oublié"));
    auto* send = kit::byKey<QPushButton>(window, QStringLiteral("my-time-correction-send"), true);
    kit::click(send);
    ASSERT_TRUE(kit::waitUntil([&] { return late.arrived() == 1; }));
    // No request in flight and an editable reason mean that the dialog has given up on the answer
    // and takes input again. Only then does the second click test anything.
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0 && reason->isEnabled(); }));
    kit::click(send);
    ASSERT_TRUE(kit::waitUntil([&] { return AuthenticatedHttpClient::requestsInFlight() == 0 && reason->isEnabled(); }));
    EXPECT_EQ(backend.count("POST", "/rh/me/time-corrections"), 1);
    // While the dialog is open the days are not read again; that happens after the cancel below.
    EXPECT_EQ(backend.count("GET", "/rh/me/time-clock/status"), reads);
    kit::click(kit::byKey<QPushButton>(window, QStringLiteral("my-time-correction-cancel"), true));
    ASSERT_TRUE(kit::waitUntil([&] { return backend.count("GET", "/rh/me/time-clock/status") > reads && !page->isBusy() && !page->isLoading(); }));
    EXPECT_EQ(backend.count("POST", "/rh/me/time-corrections"), 1);
    late.release();
    ASSERT_TRUE(kit::waitUntil([&] { return late.answered() == 1; }));
}

// A slow load started before a newer one does not overwrite it.
TEST_F(MyTimePageTest, TheLoadStartedLastWins)
{
    HeldAnswers slow;
    backend.on("GET", "/rh/me/time-clock/status", slow.hold(FakeResponse::json(200, R"({"status":"on_break"})")));
    // open() cannot be used here, because it waits for the load to end and this first load is
    // held.
    page = std::make_unique<MyTimePage>();
    page->show();
    ASSERT_TRUE(kit::waitUntil([&] { return slow.arrived() == 1; }));
    // Applies to requests that arrive from now on. The held one keeps its "on_break" answer.
    backend.on("GET", "/rh/me/time-clock/status", 200, R"({"status":"working"})");
    page->load();
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isLoading(); }));
    EXPECT_EQ(page->status(), "working");
    slow.release();
    ASSERT_TRUE(kit::waitUntil([&] { return slow.answered() == 1; }));
    // The late answer must have reached the page before the last check. Checking sooner would pass
    // even if the old answer were about to overwrite the new status.
    ASSERT_TRUE(kit::requestsEnded());
    kit::settle();
    EXPECT_EQ(page->status(), "working");
    EXPECT_FALSE(page->isLoading());
}

// The days cover the filter and the fallbacks. A day without time, events or anomalies is dropped,
// as is an entry that is not an object. A date not in ISO form becomes a dash, 27000.5 seconds
// count as 0h00, and an unknown event type is written as it stands, without its unreadable time.
// 3599 seconds give 0h59, since minutes are cut and not rounded.
TEST_F(MyTimePageTest, DaysAreReversedFilteredAndWrittenInLocalTime)
{
    // Brussels passes through both clock changes in this data. On 26 October 00:30Z is 02:30 at
    // UTC+2 and 01:30Z is 02:30 again at UTC+1; on 30 March 01:30Z is already 03:30.
    const TimeZoneScope brussels("Europe/Brussels");
    answer(R"({"status":"off_work"})", R"({"corrections_enabled":null})", R"({"days":[
        {"work_date":"2025-10-26","worked_seconds":3599,"events":[
            {"type":"clock_in","occurred_at":"2025-10-26T00:30:00Z"},{"type":"clock_out","occurred_at":"2025-10-26T01:30:00.000Z"}]},
        {"date":"2025-03-30","worked_seconds":3600,"events":[{"type":"break_start","occurred_at":"2025-03-30T01:30:00Z"},
            {"type":"lunch","occurred_at":"pas une date"}]},
        {"work_date":"2025-03-29","worked_seconds":0,"events":[],"anomalies":[{"type":"missing_clock_out"},{"description":"Pause trop longue"}]},
        {"work_date":"2025-03-28","worked_seconds":0,"events":[],"anomalies":[]},
        {"work_date":"2025-03-27"},
        "pas un jour",
        {"work_date":"27/03/2025","worked_seconds":27000.5,"events":[{"type":"clock_in","occurred_at":"2025-03-27T07:00:00+01:00"}]}
    ]})");
    open();
    QStringList shown;
    for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("my-time-day"))) {
        if (!card->isVisible())
            continue;
        QStringList texts;
        for (const char* key : {"my-time-day-date", "my-time-day-body", "my-time-day-hours"})
            if (auto* label = kit::byKey<QLabel>(card, QString::fromLatin1(key)))
                texts << label->text();
        shown << texts.join(u'|');
    }
    EXPECT_EQ(shown, QStringList({
                         "—|Arrivée 07:00|0h00",
                         "29/03/2025|⚠ Sortie non pointée, Pause trop longue|0h00",
                         "30/03/2025|Début de pause 03:30 · lunch|1h00",
                         "26/10/2025|Arrivée 02:30 · Départ 02:30|0h59",
                     }));
    // The same moments, read by Python's zoneinfo.
    EXPECT_EQ(rh_self::python(QStringLiteral(
                  "from datetime import datetime, timezone\nfrom zoneinfo import ZoneInfo\nz = ZoneInfo('Europe/Brussels')\n"
                  "print(' '.join(datetime(*a, tzinfo=timezone.utc).astimezone(z).strftime('%H:%M') for a in "
                  "[(2025,3,30,1,30),(2025,10,26,0,30),(2025,10,26,1,30)]))")),
              "03:30 02:30 02:30");
    // One link for each day shown: corrections_enabled set to null does not turn corrections off.
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("my-time-correct")).size(), 4);
}

// Fourteen calendar days counting today, at every hour of both change days
// (the local date less 13 days, not the moment less 13 times 24 hours).
TEST_F(MyTimePageTest, TheHistoryCoversFourteenCalendarDaysAroundTheClockChanges)
{
    const TimeZoneScope brussels("Europe/Brussels");
    QStringList ours;
    QStringList instants;
    for (const QDate day : {QDate(2025, 3, 30), QDate(2025, 3, 31), QDate(2025, 10, 26)}) {
        const QDateTime midnight(day, QTime(0, 0), QTimeZone("Europe/Brussels"));
        // Twenty-five steps because 26 October has 25 hours. On 30 March, which has 23, the last
        // two steps fall on the following day, which the comparison with Python covers just as
        // well.
        for (int hour = 0; hour < 25; ++hour) {
            // addSecs moves by elapsed time, not by the wall clock, so the steps pass through the
            // skipped and the repeated hour without gaps.
            const QDateTime moment = midnight.addSecs(hour * 3600 + 1800);
            Clock::setForTesting(moment);
            const auto [from, to] = MyTimePage::historyRange(Clock::now().date());
            ours << from.toString(Qt::ISODate) + u'/' + to.toString(Qt::ISODate);
            // Python receives the bare instants and works out the local date itself, so it does
            // not depend on Qt's conversion.
            instants << QString::number(moment.toSecsSinceEpoch());
        }
    }
    const QString python = rh_self::python(QStringLiteral(
        "import sys\nfrom datetime import datetime, timedelta, timezone\nfrom zoneinfo import ZoneInfo\nz = ZoneInfo('Europe/Brussels')\n"
        "for s in sys.stdin.read().split():\n"
        "    d = datetime.fromtimestamp(int(s), timezone.utc).astimezone(z).date()\n"
        "    print((d - timedelta(days=13)).isoformat() + '/' + d.isoformat())"),
        instants.join(u'\n').toUtf8());
    EXPECT_EQ(ours.join(u'\n'), python);
    // 31/03/2025 00:30, the hour after the change: the 18th, not the 17th.
    Clock::setForTesting(QDateTime(QDate(2025, 3, 31), QTime(0, 30), QTimeZone("Europe/Brussels")));
    // Makes first() below the history request of the page opened next.
    backend.clearRequests();
    open();
    EXPECT_EQ(backend.requests("GET", "/rh/me/time-history").first().query, "from=2025-03-18&to=2025-03-31");
}

// Runs the dialog twice on one page: a reason of blanks closes it without a request or a message,
// and a real reason sends the trimmed text with the chosen type and time.
TEST_F(MyTimePageTest, ACorrectionSendsTheChosenTimeOrNothingForABlankReason)
{
    const TimeZoneScope brussels("Europe/Brussels");
    answer(R"({"status":"off_work"})", "{}", R"({"days":[{"work_date":"2025-03-30","worked_seconds":7200,"events":[]}]})");
    open();
    // Opens the dialog, checks its defaults, picks a time if one is given, then sends. It returns
    // once the dialog is gone and the page is idle, so it can be called again at once.
    const auto correct = [this](const QString& reason, std::optional<QTime> time) {
        kit::click(kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-correct"), true));
        QWidget* window = page->window();
        kit::waitForControl(window, QStringLiteral("my-time-correction-dialog"));
        EXPECT_TRUE(kit::byText(window, QStringLiteral("Correction du 30/03/2025")));
        auto* type = kit::byKey<QComboBox>(window, QStringLiteral("my-time-correction-type"), true);
        EXPECT_EQ(type->currentText(), "Départ");
        auto* timeRow = kit::byKey<QPushButton>(window, QStringLiteral("my-time-correction-time"), true);
        EXPECT_EQ(timeRow->text(), "Heure : 17:00");
        if (time) {
            kit::click(timeRow);
            auto* edit = qobject_cast<QTimeEdit*>(kit::waitForControl(window, QStringLiteral("my-time-correction-pick-edit")));
            edit->setTime(*time);
            kit::click(kit::byKey<QPushButton>(window, QStringLiteral("my-time-correction-pick-ok"), true));
            // The row takes the new time only after the picker is confirmed. Sending before that
            // could still carry 17:00.
            EXPECT_TRUE(kit::waitUntil([&] { return timeRow->text() == QStringLiteral("Heure : ") + time->toString(QStringLiteral("HH:mm")); }));
            // The first entry is the arrival, sent as clock_in in the body below.
            type->setCurrentIndex(0);
        }
        kit::byKey<QPlainTextEdit>(window, QStringLiteral("my-time-correction-reason"), true)->setPlainText(reason);
        kit::click(kit::byKey<QPushButton>(window, QStringLiteral("my-time-correction-send"), true));
        EXPECT_TRUE(kit::waitUntil([&] { return !kit::byKey(window, QStringLiteral("my-time-correction-dialog"), true) && !page->isBusy(); }));
    };
    correct(QStringLiteral("   \n "), std::nullopt);
    EXPECT_EQ(backend.count("POST", "/rh/me/time-corrections"), 0);
    EXPECT_EQ(snack(), QString());
    // 02:30 does not exist in Brussels on 30 March, when clocks go from 02:00 to 03:00. The body
    // must still carry the time as chosen, without an offset and not moved to 03:30.
    correct(QStringLiteral("  Badge oublié "), QTime(2, 30));
    ASSERT_TRUE(kit::waitUntil([this] { return snack() == QStringLiteral("Demande de correction envoyée.") && !page->isBusy(); }));
    ASSERT_EQ(backend.count("POST", "/rh/me/time-corrections"), 1);
    // Compared as raw text, so the order of the fields and the milliseconds are fixed too.
    EXPECT_EQ(backend.requests("POST", "/rh/me/time-corrections").first().body,
              R"({"work_date":"2025-03-30","requested_type":"clock_in","requested_at":"2025-03-30T02:30:00.000","reason":"Badge oublié"})");
    // The load that follows.
    EXPECT_EQ(backend.count("GET", "/rh/me/time-clock/status"), 2);
}

// A 404 on the settings alone makes the whole load fail with the missing worker text, although
// status and history answer normally. The retry button then loads again on the same page.
TEST_F(MyTimePageTest, ALoadFailureShowsItsTextAndRetries)
{
    backend.on("GET", "/rh/me/settings", 404, R"({"message":"No worker"})");
    open();
    EXPECT_TRUE(kit::byText(page.get(), MyTimeService::missingWorkerText()));
    backend.on("GET", "/rh/me/settings", 200, R"({"corrections_enabled":false})");
    answer(R"({"status":"on_break"})", R"({"corrections_enabled":false})", R"({"days":[{"work_date":"2025-03-30","worked_seconds":60}]})");
    kit::click(kit::byText(page.get(), QStringLiteral("Réessayer")));
    // The failed load has already ended, so "not loading" alone could hold before the retry has
    // begun. The status text appears only once a load has succeeded.
    ASSERT_TRUE(kit::waitUntil([this] { return !page->isLoading() && !textOf("my-time-status").isEmpty(); }));
    EXPECT_EQ(textOf("my-time-status"), "En pause");
    // The day is there, but corrections_enabled is false, so it has no correction link.
    EXPECT_EQ(page->findChildren<QPushButton*>(QStringLiteral("my-time-correct")).size(), 0);
}

// No message of the program names the worker, a position or a time record,
// nor carries the selfie's bytes.
TEST_F(MyTimePageTest, NoLogLineCarriesPersonalData)
{
    // Static because the message handler is a plain function pointer, so its lambda cannot capture
    // a local. It is cleared since a static outlives a single run of the test.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    replayPositions(kFixLog);
    answer(R"({"status":"off_work","worker":{"first_name":"Marie","last_name":"Dupont"}})", R"({"geolocation_mode":"required","selfie_mode":"required"})",
           R"({"days":[{"work_date":"2025-03-30","worked_seconds":7200,"events":[{"type":"clock_in","occurred_at":"2025-03-30T07:00:00Z"}]}]})");
    StillPhoto::setFactoryForTesting([](const StillPhotoRequest&) -> std::optional<QImage> {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        return picture;
    });
    // The refusal repeats the worker's name, so a page or client that logged the server's message
    // would be caught.
    backend.on("POST", "/rh/time-clock/events", 422, R"({"message":"Pointage refusé pour Marie Dupont."})");
    open();
    press("clock_in");
    // The result is kept instead of asserted here, because a failed ASSERT would leave the test
    // with the capturing handler still installed.
    const bool ended = kit::waitUntil([this] { return backend.count("POST", "/rh/time-clock/events") == 1 && !page->isBusy(); }, 20s);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(ended);
    QByteArray selfie;
    const RecordedRequest punch = backend.requests("POST", "/rh/time-clock/events").first();
    for (const RecordedPart& part : punch.parts)
        if (part.name == u"selfie")
            selfie = part.content;
    // The byte search below needs a real selfie: an empty array counts as contained in every line.
    EXPECT_FALSE(selfie.isEmpty());
    for (const QString& line : logged)
        for (const QString& secret : {QStringLiteral("Marie"), QStringLiteral("Dupont"), QStringLiteral("50.85"), QStringLiteral("4.35"),
                                      QStringLiteral("2025-03-30"), QStringLiteral("selfie")})
            EXPECT_FALSE(line.contains(secret, Qt::CaseInsensitive)) << line.toStdString();
    // Looks for 24 bytes from inside the picture, both raw and in hexadecimal, the two forms in
    // which a body could end up in a log line.
    for (const QString& line : logged)
        EXPECT_FALSE(line.toLatin1().contains(selfie.mid(100, 24)) || line.toLatin1().contains(selfie.mid(100, 24).toHex())) << line.toStdString();
}

// "Début de pause" and "Départ" in the secondary container colours, in light
// and dark; the clock card and the history heading stand clear of the edges
// by the admin panels' 20 px.
TEST_F(MyTimePageTest, SecondaryButtonsTakeTheSecondaryContainerAndTheCardsKeepTheMargin)
{
    answer(R"({"status":"working"})", R"({"breaks_enabled":true})", R"({"days":[]})");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        // Applied before the page is built, so that its style sheets are written with the colours
        // of this theme.
        TiskrelTheme::apply(dark);
        open();
        for (const char* type : {"break_start", "clock_out"}) {
            auto* button = kit::byKey<QPushButton>(page.get(), QStringLiteral("my-time-") + QLatin1String(type), true);
            ASSERT_NE(button, nullptr) << type;
            const TiskrelColors& c = TiskrelTheme::colors(button);
            // A soft tint of the secondary colour, not the bright colour itself.
            ASSERT_EQ(c.tertiary, c.secondary);
            EXPECT_NE(c.tertiaryContainer(), c.secondary);
            // Searches the style sheet for this exact text, with colours as #AARRGGBB, so another
            // spelling of the same colour would fail.
            EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("background: %1; color: %2;")
                                                          .arg(c.tertiaryContainer().name(QColor::HexArgb), c.onTertiaryContainer().name(QColor::HexArgb))))
                << type << " " << button->styleSheet().toStdString();
        }
        for (const char* key : {"my-time-card", "my-time-history-heading"}) {
            QWidget* shown = kit::byKey(page.get(), QString::fromLatin1(key), true);
            ASSERT_NE(shown, nullptr) << key;
            // Converted to the page's coordinates, since the widget's own position is relative to
            // its parent. At the 900 px set by open(), the left edge must be at 20 or more and the
            // right edge at 880 or less.
            const QPoint at = shown->mapTo(page.get(), QPoint(0, 0));
            EXPECT_GE(at.x(), 20) << key;
            EXPECT_LE(at.x() + shown->width(), page->width() - 20) << key;
        }
        // Drops the page before the theme changes, so no page of the old theme is alive when the
        // next one is applied.
        page.reset();
    }
    // The fixture does not reset the theme, so the light one is put back here for the tests that
    // follow.
    TiskrelTheme::apply(false);
}
