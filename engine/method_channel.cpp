/*
 * Carries method calls and their answers as CBOR bytes over a binary messenger. A caller's
 * invokeMethod encodes the call, suspends until the reply arrives, then turns the envelope into a
 * value or an exception. On the answering side, the installed handler gets the decoded call and a
 * MethodResult, whose copies share one reply slot that is emptied by the first answer. An empty
 * reply stands for "not implemented" in both directions.
 */
#include "engine/method_channel.h"

#include <QCborArray>
#include <QCborMap>

#include <coroutine>

namespace engine {

// _what is built from the members because the parameters have been moved from by then, so it must
// stay declared after _code and _message. Keeping the bytes lets what() return a pointer that
// lives as long as the exception.
PlatformException::PlatformException(QString code, QString message, QCborValue details)
    : _code(std::move(code)), _message(std::move(message)), _details(std::move(details)),
      _what((_code + QStringLiteral(": ") + _message).toUtf8())
{
}

MissingPluginException::MissingPluginException(const QString& channel, const QString& method)
    : PlatformException(QStringLiteral("missing_plugin"),
                        QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))
{
}

MethodResult::Holder::~Holder()
{
    // The slot is still full only if no copy of the result has answered.
    if (reply)
        reply(MethodChannel::encodeError(QStringLiteral("no_reply"), QStringLiteral("The plug-in did not answer."), {}));
}

MethodResult::MethodResult(BinaryReply reply) : _reply(std::make_shared<Holder>())
{
    _reply->reply = std::move(reply);
}

void MethodResult::success(const QCborValue& value) const
{
    // The slot is emptied before the reply is called, so a second answer through any copy does
    // nothing and the holder's destructor stays silent.
    if (_reply->reply)
        std::exchange(_reply->reply, nullptr)(MethodChannel::encodeSuccess(value));
}

void MethodResult::error(const QString& code, const QString& message, const QCborValue& details) const
{
    if (_reply->reply)
        std::exchange(_reply->reply, nullptr)(MethodChannel::encodeError(code, message, details));
}

void MethodResult::notImplemented() const
{
    // No bytes at all make decodeEnvelope throw MissingPluginException. A success without a value
    // cannot be mistaken for this, as it still encodes a two-element array.
    if (_reply->reply)
        std::exchange(_reply->reply, nullptr)(QByteArray());
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger) : _name(std::move(name)), _messenger(messenger) {}

QByteArray MethodChannel::encodeCall(const MethodCall& call)
{
    QCborMap map;
    map.insert(QStringLiteral("method"), call.method);
    map.insert(QStringLiteral("args"), call.arguments);
    return map.toCborValue().toCbor();
}

MethodCall MethodChannel::decodeCall(const QByteArray& bytes)
{
    // Bytes that do not hold a map give an empty method name and undefined arguments rather than
    // an exception.
    const QCborMap map = QCborValue::fromCbor(bytes).toMap();
    return {map.value(QStringLiteral("method")).toString(), map.value(QStringLiteral("args"))};
}

QByteArray MethodChannel::encodeSuccess(const QCborValue& value)
{
    return QCborArray{0, value}.toCborValue().toCbor();
}

QByteArray MethodChannel::encodeError(const QString& code, const QString& message, const QCborValue& details)
{
    return QCborArray{1, code, message, details}.toCborValue().toCbor();
}

QCborValue MethodChannel::decodeEnvelope(const QByteArray& bytes, const QString& channel, const QString& method)
{
    if (bytes.isEmpty())
        throw MissingPluginException(channel, method);
    const QCborArray envelope = QCborValue::fromCbor(bytes).toArray();
    if (envelope.isEmpty())
        throw PlatformException(QStringLiteral("bad_envelope"), QStringLiteral("Invalid reply on channel %1").arg(channel));
    // [0, 5] returns 5, while [1, "busy", "Try later", d] throws a PlatformException with that
    // code, message and details. Elements missing from a short array read as undefined, so their
    // texts come out empty.
    if (envelope.at(0).toInteger() == 0)
        return envelope.at(1);
    throw PlatformException(envelope.at(1).toString(), envelope.at(2).toString(), envelope.at(3));
}

namespace {

// Suspends until the messenger delivers the reply. The messenger always
// replies from the event loop, so resumption never happens inside send().
struct ReplyAwaiter {
    BinaryMessenger* messenger;
    QString channel;
    QByteArray message;
    QByteArray reply;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Capturing this works because the awaiter lives in the suspended coroutine's frame. The
        // reply is stored before resuming, as await_resume reads it, and resume() comes last: the
        // coroutine may run to its end there and take the awaiter with it.
        messenger->send(channel, message, [this, handle](const QByteArray& bytes) {
            reply = bytes;
            handle.resume();
        });
    }
    QByteArray await_resume() { return std::move(reply); }
};

} // namespace

QCoro::Task<QCborValue> MethodChannel::invokeMethod(QString method, QCborValue arguments) const
{
    // Copied into the coroutine's frame: after the suspension only locals and parameters are read,
    // so the channel object need not outlive the call.
    const QString channel = _name;
    // A named awaiter: g++ 12 mishandles temporaries in a co_await operand.
    ReplyAwaiter awaiter{_messenger, channel, encodeCall({method, arguments}), {}};
    const QByteArray bytes = co_await awaiter;
    co_return decodeEnvelope(bytes, channel, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    // The handler is captured by value, so it stays in place after this channel object is gone,
    // until it is replaced or removed under the same name.
    _messenger->setMessageHandler(_name, [handler](const QByteArray& message, BinaryReply reply) {
        handler(decodeCall(message), MethodResult(std::move(reply)));
    });
}

} // namespace engine
