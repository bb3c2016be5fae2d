/*
 * Calls handlers through named channels inside one process and checks what comes back to the
 * caller: a value, a typed exception, or a failure when no answer is given. A handler is
 * registered on a channel, the call is started as a coroutine, and awaiting it runs the event loop
 * until the answer arrives. Handlers live in one shared messenger, so the fixture clears them
 * after each test.
 */
#include "engine/method_channel.h"

#include "support/widget_kit.h"

#include <QCborMap>

#include <gtest/gtest.h>

namespace {

// Takes its arguments by value so that they live in the coroutine's frame across the suspension;
// references to a caller's temporaries could dangle.
QCoro::Task<QCborValue> call(QString channel, QString method, QCborValue args)
{
    co_return co_await engine::MethodChannel(channel).invokeMethod(method, args);
}

class MethodChannelTest : public ::testing::Test {
protected:
    // The handlers capture locals of the test body by reference, so none may stay registered for
    // the next test.
    ~MethodChannelTest() override { engine::BinaryMessenger::instance().clearHandlers(); }
};

} // namespace

TEST_F(MethodChannelTest, AnswersAndFailuresReachTheCaller)
{
    engine::MethodChannel channel("test/echo");
    // The flag is true only while the call is being started. A handler run directly inside the
    // send would record true; one run later from the event loop records false.
    bool handlerRanInsideSend = false;
    bool sending = false;
    channel.setMethodCallHandler([&](const engine::MethodCall& call, const engine::MethodResult& result) {
        handlerRanInsideSend = sending;
        if (call.method == u"echo")
            return result.success(call.arguments);
        if (call.method == u"fail")
            return result.error("denied", "Refusé", 7);
        if (call.method == u"drop")
            return; // the result is dropped without an answer
        result.notImplemented();
    });

    sending = true;
    auto pending = call("test/echo", "echo", QCborMap{{QStringLiteral("k"), 1}});
    sending = false;
    EXPECT_EQ(kit::await(std::move(pending)).toMap().value(QStringLiteral("k")).toInteger(), 1);
    EXPECT_FALSE(handlerRanInsideSend);

    try {
        kit::await(call("test/echo", "fail", {}));
        FAIL();
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), "denied");
        EXPECT_EQ(e.message(), "Refusé");
        EXPECT_EQ(e.details().toInteger(), 7);
    }
    // A handler that does not know the method and a channel with no handler end in the same
    // exception.
    EXPECT_THROW(kit::await(call("test/echo", "unknown", {})), engine::MissingPluginException);
    EXPECT_THROW(kit::await(call("test/nobody", "echo", {})), engine::MissingPluginException);
    try {
        kit::await(call("test/echo", "drop", {}));
        FAIL();
    } catch (const engine::PlatformException& e) {
        // Letting go of the result without answering must still end the call, or the caller would
        // wait forever.
        EXPECT_EQ(e.code(), "no_reply");
    }
}

TEST_F(MethodChannelTest, EnvelopesRoundTrip)
{
    const auto call = engine::MethodChannel::decodeCall(engine::MethodChannel::encodeCall({"m", QCborValue("x")}));
    EXPECT_EQ(call.method, "m");
    EXPECT_EQ(call.arguments.toString(), "x");
    EXPECT_EQ(engine::MethodChannel::decodeEnvelope(engine::MethodChannel::encodeSuccess(5), "c", "m").toInteger(), 5);
    EXPECT_THROW(engine::MethodChannel::decodeEnvelope(engine::MethodChannel::encodeError("e", "msg", {}), "c", "m"),
                 engine::PlatformException);
}
