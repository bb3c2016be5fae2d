/*
 * Tests the geolocation plug-in with a scripted position source. A test installs a source factory,
 * usually through answerWith, and calls getCurrentPosition; the source's signal then comes back
 * through the channel as a map of coordinates or as a coded failure. The factory is shared by the
 * whole process, so it is set before the call and reset in TearDown.
 */
#include "plugin_test_support.h"

#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"

#include <QGeoPositionInfoSource>
#include <QTimer>

namespace {

// A position source that answers each request as the test says.
class ScriptedSource : public QGeoPositionInfoSource {
public:
    using Answer = std::function<void(ScriptedSource*)>;
    // The source may be built with an empty answer, and then it stays silent after a request.
    ScriptedSource(QObject* parent, Answer answer) : QGeoPositionInfoSource(parent), _answer(std::move(answer)) {}

    // Static because the plug-in obtains the source from the factory and the test keeps no pointer
    // to it. It holds the timeout of the latest request, or -1 before the first.
    static inline int requestedTimeout = -1;

    // This override and the next ones exist because the base class declares them pure virtual; the
    // scripted answers go through requestUpdate.
    void setUpdateInterval(int) override {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int timeout) override
    {
        requestedTimeout = timeout;
        // The answer is given on a later turn of the event loop, not inside requestUpdate. With
        // this object as the timer's context, nothing runs if the source is deleted first.
        if (_answer)
            QTimer::singleShot(0, this, [this] { _answer(this); });
    }

    void answerPosition(const QGeoPositionInfo& info) { emit positionUpdated(info); }
    void answerError(Error error) { emit errorOccurred(error); }

private:
    Answer _answer;
};

class GeolocationPluginTest : public PluginTest {
protected:
    void SetUp() override { registerPlugin(&plugins::registerGeolocationPlugin, channels::kGeolocationPlugin); }
    void TearDown() override
    {
        plugins::setPositionSourceFactory({});
        PluginTest::TearDown();
    }
    static void answerWith(ScriptedSource::Answer answer)
    {
        // Passing the parent on ties the source's lifetime to it, so the test does not delete it.
        // Each source gets its own copy of the answer.
        plugins::setPositionSourceFactory([answer](QObject* parent) { return new ScriptedSource(parent, answer); });
    }
    static QCborMap timeout(int ms) { return QCborMap{{QStringLiteral("timeoutMs"), ms}}; }
};

TEST_F(GeolocationPluginTest, AnswersThePosition)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000);
    answerWith([when](ScriptedSource* source) {
        QGeoPositionInfo info(QGeoCoordinate(50.8466, 4.3528), when);
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 12.5);
        source->answerPosition(info);
    });
    const QCborMap position = call(channels::kGeolocation, "getCurrentPosition", timeout(5000)).toMap();
    EXPECT_DOUBLE_EQ(position.value(QStringLiteral("latitude")).toDouble(), 50.8466);
    EXPECT_DOUBLE_EQ(position.value(QStringLiteral("longitude")).toDouble(), 4.3528);
    EXPECT_DOUBLE_EQ(position.value(QStringLiteral("accuracy")).toDouble(), 12.5);
    // The timestamp travels as milliseconds since the epoch, the same number that built the date.
    EXPECT_EQ(position.value(QStringLiteral("timestamp")).toInteger(), 1700000000000);
    // The timeoutMs argument must reach the source unchanged.
    EXPECT_EQ(ScriptedSource::requestedTimeout, 5000);
}

struct RefusalCase {
    QGeoPositionInfoSource::Error error;
    const char* code;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.code; }

// GeolocationPluginTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class GeolocationRefusalTest : public GeolocationPluginTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GeolocationRefusalTest, SourceErrorsBecomeReasons)
{
    const QGeoPositionInfoSource::Error sourceError = GetParam().error;
    answerWith([sourceError](ScriptedSource* source) { source->answerError(sourceError); });
    const engine::PlatformException error = failure(channels::kGeolocation, "getCurrentPosition", timeout(5000));
    EXPECT_EQ(error.code(), QString::fromUtf8(GetParam().code));
    EXPECT_EQ(error.message(), QString::fromUtf8(GetParam().message));
}

// Pairs each source error with the code that callers can test and the French message that goes
// with it.
INSTANTIATE_TEST_SUITE_P(
    Errors, GeolocationRefusalTest,
    ::testing::Values(RefusalCase{QGeoPositionInfoSource::AccessError, "permission_denied", "l’accès à la position a été refusé"},
                      RefusalCase{QGeoPositionInfoSource::ClosedError, "location_disabled", "la localisation est désactivée"},
                      RefusalCase{QGeoPositionInfoSource::UpdateTimeoutError, "timeout",
                                  "aucune position obtenue dans le temps imparti"},
                      RefusalCase{QGeoPositionInfoSource::UnknownSourceError, "unavailable",
                                  "la position n’est pas disponible"}));

TEST_F(GeolocationPluginTest, SilentSourceTimesOutAfterTheGivenDelay)
{
    // With no answer the source emits neither a position nor an error, not even its own timeout,
    // so the plug-in has to end the call by itself. The 30 ms keep the test short.
    answerWith(nullptr);
    EXPECT_EQ(failure(channels::kGeolocation, "getCurrentPosition", timeout(30)).code(), u"timeout");
}

TEST_F(GeolocationPluginTest, NoSourceIsUnavailable)
{
    // A factory may return null, which must become an error instead of a call left waiting.
    plugins::setPositionSourceFactory([](QObject*) -> QGeoPositionInfoSource* { return nullptr; });
    const engine::PlatformException error = failure(channels::kGeolocation, "getCurrentPosition", timeout(5000));
    EXPECT_EQ(error.code(), u"unavailable");
    EXPECT_EQ(error.message(), u"aucun service de localisation sur ce poste");
}

} // namespace
