#pragma once

#include "engine/engine_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace engine {

// Replies are delivered once. An empty reply means "no handler on that channel".
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// Bytes sent on a channel name, answered asynchronously by the handler set on
// that name. Handlers and replies always run from the event loop, never inside
// send(), so a caller is never re-entered.
class TISKREL_ENGINE_EXPORT BinaryMessenger {
public:
    static BinaryMessenger& instance();

    void send(const QString& channel, const QByteArray& message, BinaryReply reply);
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler);
    bool hasHandler(const QString& channel) const;
    void clearHandlers();

private:
    QHash<QString, BinaryMessageHandler> _handlers;
};

} // namespace engine
