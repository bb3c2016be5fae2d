/*
 * Carries byte messages to handlers registered by channel name, through one process-wide object. A
 * send looks the handler up at once but posts its call to the event loop, and the answer comes
 * back through a second post. A channel without a handler gets its empty reply the same way.
 */
#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace engine {

BinaryMessenger& BinaryMessenger::instance()
{
    static BinaryMessenger messenger;
    return messenger;
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, BinaryReply reply)
{
    // Copied now, so a message already sent still reaches this handler if the channel is changed
    // or cleared before the loop runs.
    auto handler = _handlers.value(channel);
    // The reply may be called from any later moment, but only once.
    auto once = std::make_shared<BinaryReply>(std::move(reply));
    BinaryReply deliver = [once](const QByteArray& bytes) {
        // Copies of deliver share this one callback, so a second call, or a null reply, ends here.
        if (!*once)
            return;
        auto callback = std::move(*once);
        *once = nullptr;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [callback, bytes] { callback(bytes); },
                                  Qt::QueuedConnection);
    };
    if (!handler) {
        deliver(QByteArray());
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handler, message, deliver] { handler(message, deliver); },
                              Qt::QueuedConnection);
}

void BinaryMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler)
{
    if (handler)
        _handlers.insert(channel, std::move(handler));
    else
        _handlers.remove(channel);
}

bool BinaryMessenger::hasHandler(const QString& channel) const { return _handlers.contains(channel); }

void BinaryMessenger::clearHandlers() { _handlers.clear(); }

} // namespace engine
