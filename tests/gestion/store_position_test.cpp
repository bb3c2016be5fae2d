/*
 * Follows a device position from the locate button of StoreAddressField, through the plug-in on
 * the binary messenger, back to the status text and the callback. A test calls replay first, to
 * register the plug-in and choose the log, and then locate, which clicks and waits.
 */
#include "engine/binary_messenger.h"
#include "engine/plugin_registrar.h"
#include "gestion/stores/store_form_fields.h"
#include "plugins/channels.h"
#include "plugins/geolocation_plugin.h"
#include "plugins/plugins.h"
#include "support/widget_kit.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// "Ma position" through the real geolocation plug-in, on Qt's NMEA source
// reading a recorded log.
namespace {

// Each pair of sentences is one fix, a second apart. 5051.000 N is 50 degrees 51 minutes, so
// 50.85, and 00421.000 E is 4.35. The digits after the asterisk are a checksum: a changed field
// needs a new one.
const char* kFixLog = "$GPGGA,120000.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*65\r\n"
                      "$GPRMC,120000.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*58\r\n"
                      "$GPGGA,120001.00,5051.000,N,00421.000,E,1,08,1.0,50.0,M,0.0,M,,*64\r\n"
                      "$GPRMC,120001.00,A,5051.000,N,00421.000,E,0.0,0.0,151226,,,A*59\r\n";
// The same sentences with quality 0, status V and no coordinates: well formed, but never a fix.
const char* kNoFixLog = "$GPGGA,120000.00,,,,,0,00,,,M,,M,,*4B\r\n"
                        "$GPRMC,120000.00,V,,,,,,,151226,,,N*7D\r\n"
                        "$GPGGA,120001.00,,,,,0,00,,,M,,M,,*4A\r\n"
                        "$GPRMC,120001.00,V,,,,,,,151226,,,N*7C\r\n";

class StorePositionTest : public ::testing::Test {
protected:
    // The factory and the handlers are shared by the whole process, so they are cleared for the
    // next test.
    void TearDown() override
    {
        plugins::setPositionSourceFactory({});
        engine::BinaryMessenger::instance().clearHandlers();
    }
    void replay(const char* log)
    {
        registrar = std::make_unique<engine::PluginRegistrar>(QString::fromLatin1(channels::kGeolocationPlugin),
                                                              &engine::BinaryMessenger::instance(), &host);
        plugins::registerGeolocationPlugin(registrar.get());
        const QByteArray bytes(log);
        // The bytes are captured by value because the factory is used after this function has
        // returned. The buffer is a child of the source and goes with it.
        plugins::setPositionSourceFactory([bytes](QObject* parent) -> QGeoPositionInfoSource* {
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto* device = new QBuffer(source);
            device->setData(bytes);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            // Qt reports twice the dilution of precision times this error: 12.5 m here.
            source->setUserEquivalentRangeError(6.25);
            return source;
        });
    }
    QString locate()
    {
        auto* field = new StoreAddressField(new QPlainTextEdit, true, std::nullopt, [this](std::optional<StorePosition> p) { held = p; }, false, &host);
        host.show();
        kit::click(kit::byKey<QPushButton>(&host, QStringLiteral("store-address-locate")));
        kit::waitUntil([field] { return !field->isLocating(); }, 15s);
        return field->statusText();
    }

    // Declared before the registrar, which is given its address, so it is destroyed after it.
    QWidget host;
    std::unique_ptr<engine::PluginRegistrar> registrar;
    std::optional<StorePosition> held;
};

} // namespace

TEST_F(StorePositionTest, AFixShowsItsAccuracyInWholeMetres)
{
    replay(kFixLog);
    // The dilution in the log is 1.0, so the accuracy is 2 × 1.0 × 6.25 = 12.5 m, rounded to 13.
    EXPECT_EQ(locate().toStdString(), "Position de l’appareil enregistrée (précision 13 m).");
    ASSERT_TRUE(held.has_value());
    EXPECT_NEAR(held->latitude, 50.85, 1e-6);
    EXPECT_NEAR(held->longitude, 4.35, 1e-6);
}

TEST_F(StorePositionTest, NoFixInTimeSaysTheAddressWillBePlaced)
{
    // Must stand before the click, so that the shorter limit applies to this search.
    ScopedTunable quick(kStorePositionLimit, 400ms);
    replay(kNoFixLog);
    EXPECT_EQ(locate(), "Position refusée ou indisponible : l’adresse sera placée sur la carte.");
    EXPECT_FALSE(held.has_value());
}
