/*
 * Checks the place of a safety record: the controller that holds its texts and position, and the
 * form that fills them from a GPS fix and an address lookup. The controller is tested alone with
 * JSON in and out. The form runs with the real geolocation plug-in on a replayed NMEA log and a
 * fake geocode answer, so a press goes from fix to stored position, to request and to filled
 * fields. A test calls replay() before the press, since that sets the log the position source will
 * read.
 */
#include "prevention/safety_place.h"

#include "core/config/app_config.h"
#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"
#include "support/fake_backend.h"
#include "support/held_answers.h"
#include "support/test_session.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A recorded fix at 50°51' N, 4°21' E.
const char* kPlaceFixLog = "$GPGGA,120000.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*65\r\n"
                           "$GPRMC,120000.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*58\r\n"
                           "$GPGGA,120001.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*64\r\n"
                           "$GPRMC,120001.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*59\r\n";
// The same two seconds without a position: the GGA lines report fix quality 0 and the RMC lines
// status V, so the source has nothing valid to deliver.
const char* kPlaceNoFixLog = "$GPGGA,120000.00,,,,,0,00,,,M,,M,,*4B\r\n"
                             "$GPRMC,120000.00,V,,,,,,,151226,,,N*7D\r\n"
                             "$GPGGA,120001.00,,,,,0,00,,,M,,M,,*4A\r\n"
                             "$GPRMC,120001.00,V,,,,,,,151226,,,N*7C\r\n";

Json placeJson(const char* text) { return json::parse(QByteArray(text)); }

// "Ma position" through the real geolocation plug-in on Qt's NMEA source.
class SafetyPlaceFormTest : public ::testing::Test {
protected:
    void SetUp() override { AppConfig::loadText(QStringLiteral("DEVIS_API_BASE_URL=%1/g/\n").arg(backend.baseUrl())); }
    void TearDown() override
    {
        // The form lives in the host and points at the controller, which is declared after the
        // host and would be destroyed before it. Dropping the host here ends the form while the
        // controller still exists.
        host.reset();
        kit::dropDeleted();
        plugins::setPositionSourceFactory({});
        engine::BinaryMessenger::instance().clearHandlers();
        AppConfig::unload();
    }
    void replay(const char* log)
    {
        registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(channels::kGeolocationPlugin),
                                                              &engine::BinaryMessenger::instance(), host.get());
        plugins::registerGeolocationPlugin(registrar.get());
        // The factory runs later, when the plug-in asks for a source, so it keeps its own copy of
        // the log.
        const QByteArray bytes(log);
        plugins::setPositionSourceFactory([bytes](QObject* parent) -> QGeoPositionInfoSource* {
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto* device = new QBuffer(source);
            device->setData(bytes);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            // Qt reports twice the dilution of precision times this error: 12.5 m.
            source->setUserEquivalentRangeError(6.25);
            return source;
        });
    }
    // The form is a child of the host and is deleted with it. Its callback collects each position
    // it reports, latitude first, so the tests can count the calls.
    SafetyPlaceForm* makeForm()
    {
        form = new SafetyPlaceForm(&controller, service, [this](double lat, double lon) { positions.append({lat, lon}); },
                                   &safetyPosition, host.get());
        host->resize(600, 400);
        host->show();
        return form;
    }
    QLineEdit* field(const char* key) const { return kit::byKey<QLineEdit>(host.get(), QString::fromLatin1(key)); }
    void press()
    {
        kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("safety-locate")));
        // Locating lasts through the address lookup as well as the fix, so the filled fields can
        // be read straight after the press.
        ASSERT_TRUE(kit::waitUntil([this] { return !form->isLocating(); }, 15s));
    }

    FakeBackend backend;
    TestSession session;
    SafetyService service;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    std::unique_ptr<engine::PluginRegistrar> registrar;
    SafetyPlaceController controller;
    SafetyPlaceForm* form = nullptr;
    QList<QPair<double, double>> positions;
};

} // namespace

TEST(SafetyPlaceController, CompletenessJsonAndFill)
{
    SafetyPlaceController untouched;
    EXPECT_FALSE(untouched.complete());
    // The five texts are written even when empty, while the position keys appear once there is a
    // position.
    EXPECT_EQ(json::dump(untouched.toJson()), R"({"client_name":"","street":"","street_number":"","postal_code":"","city":""})");

    // The client is trimmed, a null becomes an empty text and the number 1000 the text "1000". The
    // longitude 4 is kept as a double and so comes back as 4.0.
    SafetyPlaceController place(placeJson(R"({"client_name":" Chantier Nord ","street":"Rue Haute","street_number":null,
        "postal_code":1000,"city":"Bruxelles","latitude":50.85,"longitude":4})"));
    EXPECT_TRUE(place.complete());
    EXPECT_EQ(json::dump(place.toJson()), R"({"client_name":"Chantier Nord","street":"Rue Haute","street_number":"","postal_code":"1000","city":"Bruxelles","latitude":50.85,"longitude":4.0})");
    // These four are required. The street number is not: the place above is complete with an empty
    // one.
    for (const char* key : {"client_name", "street", "postal_code", "city"}) {
        SCOPED_TRACE(key);
        // Each round starts from a fresh copy made through the JSON, so one field is blank at a
        // time.
        SafetyPlaceController blank(place.toJson());
        blank.setText(QString::fromLatin1(key), QStringLiteral("   "));
        EXPECT_FALSE(blank.complete());
    }

    // An empty street keeps what is typed; a city replaces; the position stays.
    place.setText(QStringLiteral("street"), QStringLiteral("Rue Basse"));
    // A null postal code is treated like the empty street, so "1000" stays. The coordinates 1 and
    // 2 are there to be ignored.
    place.fill(placeJson(R"({"street":"","city":"Namur","street_number":"12","postal_code":null,"latitude":1,"longitude":2})"));
    EXPECT_EQ(place.text("street"), "Rue Basse");
    EXPECT_EQ(place.text("city"), "Namur");
    EXPECT_EQ(place.text("street_number"), "12");
    EXPECT_EQ(place.text("postal_code"), "1000");
    EXPECT_EQ(place.latitude(), 50.85);
    EXPECT_EQ(place.longitude(), 4.0);
}

TEST(SafetyPlaceController, AccuracyRoundsHalvesAwayFromZero)
{
    // 12.5 and 0.5 tell the rules apart: rounding halves to the even number would give 12 and 0
    // where 13 and 1 are wanted.
    const QList<QPair<double, const char*>> cases{{12.5, "13"}, {12.49, "12"}, {0.5, "1"}, {3, "3"}, {13.5, "14"}};
    for (const auto& [accuracy, metres] : cases)
        EXPECT_EQ(safetyPositionMessage(accuracy), QStringLiteral("Position enregistrée (± %1 m).").arg(metres));
}

TEST_F(SafetyPlaceFormTest, APositionFillsOnlyTheEmptyFields)
{
    backend.on("GET", "/g/safety/geocode", 200,
               R"({"data":{"street":"Rue du Serveur","street_number":"","postal_code":"1000","city":"Bruxelles"}})");
    replay(kPlaceFixLog);
    makeForm();
    EXPECT_EQ(kit::byKey<QLabel>(host.get(), "safety-place-status")->text(), "Remplit l’adresse et enregistre la position GPS.");
    // Typed in small letters on purpose: the client field capitalises each word, as the check on
    // the controller shows.
    kit::typeText(field("safety-place-client"), QStringLiteral("chantier du port"));
    kit::typeText(field("safety-place-street"), QStringLiteral("Rue Basse"));
    press();
    // The log's dilution of 1.0 times the error of 6.25 set in replay(), doubled, is 12.5 metres,
    // which is rounded up to 13.
    EXPECT_EQ(form->statusText(), "Position enregistrée (± 13 m).");
    EXPECT_EQ(kit::byKey<QLabel>(host.get(), "safety-place-status")->text(), form->statusText());
    // Typed text stays, an empty city is filled, an empty answer leaves the number empty.
    EXPECT_EQ(controller.text("client_name"), "Chantier Du Port");
    EXPECT_EQ(controller.text("street"), "Rue Basse");
    EXPECT_EQ(controller.text("city"), "Bruxelles");
    EXPECT_EQ(field("safety-place-city")->text(), "Bruxelles");
    EXPECT_EQ(field("safety-place-postal")->text(), "1000");
    EXPECT_EQ(controller.text("street_number"), "");
    ASSERT_TRUE(controller.latitude().has_value());
    // 51/60 of a degree is 0.85 and 21/60 is 0.35. The tolerance covers the rounding of the
    // conversion from minutes.
    EXPECT_NEAR(*controller.latitude(), 50.85, 1e-6);
    EXPECT_NEAR(*controller.longitude(), 4.35, 1e-6);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_NEAR(positions[0].first, 50.85, 1e-6);
    const auto sent = backend.requests();
    ASSERT_EQ(sent.size(), 1);
    // The fix as the source read it, in its shortest text.
    EXPECT_EQ(sent[0].query, "latitude=50.849999999999994&longitude=4.35");
}

TEST_F(SafetyPlaceFormTest, AFailedGeocodeStillRecordsThePosition)
{
    // The address lookup fails after the fix has come. The position, its message and the callback
    // must not depend on that lookup.
    backend.on("GET", "/g/safety/geocode", 500, R"({"message":"Service de géocodage indisponible"})");
    replay(kPlaceFixLog);
    makeForm();
    press();
    EXPECT_EQ(form->statusText(), "Position enregistrée (± 13 m).");
    EXPECT_TRUE(controller.latitude().has_value());
    EXPECT_EQ(controller.text("city"), "");
    EXPECT_EQ(positions.size(), 1);
}

TEST_F(SafetyPlaceFormTest, NoFixLeavesThePositionAsItWas)
{
    // A log without a fix would hold the press until the time limit, so the limit is cut to 400 ms
    // for this test.
    ScopedTunable quick(kSafetyPositionLimit, 400ms);
    replay(kPlaceNoFixLog);
    makeForm();
    press();
    EXPECT_EQ(form->statusText(), "Position indisponible : saisissez l’adresse.");
    EXPECT_FALSE(controller.latitude().has_value());
    EXPECT_TRUE(positions.isEmpty());
    // Without a position there is nothing to look up, so no geocode request leaves.
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(SafetyPlaceFormTest, ClosedDuringTheGeocodeDropsTheAnswer)
{
    // Holding the answer opens a gap between request and reply in which the form can be deleted.
    HeldAnswers held;
    backend.on("GET", "/g/safety/geocode", held.hold(FakeResponse::json(200, R"({"data":{"city":"Tard"}})")));
    replay(kPlaceFixLog);
    makeForm();
    kit::click(kit::byKey<QPushButton>(host.get(), QStringLiteral("safety-locate")));
    EXPECT_FALSE(kit::byKey<QPushButton>(host.get(), QStringLiteral("safety-locate"))->isEnabled());
    EXPECT_EQ(form->statusText(), "Recherche de la position…");
    // The request carries the coordinates, so once it has arrived the fix is in and only the
    // address is outstanding.
    ASSERT_TRUE(kit::waitUntil([&] { return held.arrived() == 1; }, 15s));
    delete form;
    // Cleared because the fixture's pointer would otherwise dangle after the delete.
    form = nullptr;
    held.release();
    ASSERT_TRUE(kit::waitUntil([&] { return held.answered() == 1; }));
    // The server having answered does not mean the client has read the reply, so the event loop
    // gets a few more turns for a late write to show up.
    kit::settle(5);
    // The position that had come stays; the late address does not.
    EXPECT_TRUE(controller.latitude().has_value());
    EXPECT_EQ(controller.text("city"), "");
    // The callback comes after the lookup, so a form closed in between does not call it, although
    // the controller already has the position.
    EXPECT_TRUE(positions.isEmpty());
}

TEST_F(SafetyPlaceFormTest, AKnownPositionIsSaidBeforeAnyPress)
{
    SafetyPlaceController located(placeJson(R"({"latitude":50.1,"longitude":4.2,"city":"Mons"})"));
    // Built on the stack as a child of the host: it is destroyed first and takes itself off the
    // host's children. The place is declared before it and so outlives it.
    SafetyPlaceForm known(&located, service, {}, &safetyPosition, host.get());
    // A stored position carries no accuracy, so the message has no "±" part.
    EXPECT_EQ(known.statusText(), "Position enregistrée.");
    EXPECT_EQ(kit::byKey<QLineEdit>(&known, "safety-place-city")->text(), "Mons");
}
