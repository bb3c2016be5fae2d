#pragma once

#include "engine/binary_messenger.h"

#include <QCborValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace engine {

// A failure answered by a plug-in: a code and a message, as on the channel.
class TISKREL_ENGINE_EXPORT PlatformException : public std::exception {
public:
    PlatformException(QString code, QString message, QCborValue details = {});
    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    const QCborValue& details() const { return _details; }
    const char* what() const noexcept override { return _what.constData(); }

private:
    QString _code;
    QString _message;
    QCborValue _details;
    QByteArray _what;
};

// Nobody answers on the channel, or the plug-in does not know the method.
class TISKREL_ENGINE_EXPORT MissingPluginException : public PlatformException {
public:
    MissingPluginException(const QString& channel, const QString& method);
};

struct MethodCall {
    QString method;
    QCborValue arguments;
};

// The answer side of a call; exactly one of the three is called, once.
class TISKREL_ENGINE_EXPORT MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    void success(const QCborValue& value = {}) const;
    void error(const QString& code, const QString& message, const QCborValue& details = {}) const;
    void notImplemented() const;

private:
    // Shared by the copies of a result; the last copy answers an error if
    // nobody answered, so a caller never waits for ever.
    struct Holder {
        BinaryReply reply;
        ~Holder();
    };
    std::shared_ptr<Holder> _reply;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

// Method calls on a named channel, encoded with CBOR: the call is a map
// {"method", "args"}, the answer [0, value] or [1, code, message, details].
class TISKREL_ENGINE_EXPORT MethodChannel {
public:
    explicit MethodChannel(QString name, BinaryMessenger* messenger = &BinaryMessenger::instance());

    const QString& name() const { return _name; }

    // Throws PlatformException (or MissingPluginException) when the plug-in fails.
    QCoro::Task<QCborValue> invokeMethod(QString method, QCborValue arguments = {}) const;
    void setMethodCallHandler(MethodCallHandler handler) const;

    static QByteArray encodeCall(const MethodCall& call);
    static MethodCall decodeCall(const QByteArray& bytes);
    static QByteArray encodeSuccess(const QCborValue& value);
    static QByteArray encodeError(const QString& code, const QString& message, const QCborValue& details);
    // Returns the value of a success envelope, throws for an error envelope.
    static QCborValue decodeEnvelope(const QByteArray& bytes, const QString& channel, const QString& method);

private:
    QString _name;
    BinaryMessenger* _messenger;
};

} // namespace engine
