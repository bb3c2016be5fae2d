/*
 * Inline helpers turn a registrar and a name into a method channel and pull typed arguments out of
 * a call; the typed readers go through argument(), so a missing key gives an empty value rather
 * than a failure.
 */
#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace plugins {

inline engine::MethodChannel channelFor(engine::PluginRegistrar* registrar, const char* name)
{
    return engine::MethodChannel(QString::fromLatin1(name), registrar->messenger());
}

inline QCborValue argument(const engine::MethodCall& call, const char* key)
{
    return call.arguments.toMap().value(QString::fromLatin1(key));
}

inline QString textArgument(const engine::MethodCall& call, const char* key)
{
    return argument(call, key).toString();
}

inline QStringList textListArgument(const engine::MethodCall& call, const char* key)
{
    QStringList out;
    // Items that are not strings are dropped without an error: ["a", 3, "b"] gives a and b.
    for (const QCborValue& item : argument(call, key).toArray())
        if (item.isString())
            out << item.toString();
    return out;
}

inline QCborValue nullValue() { return QCborValue(QCborValue::Null); }

// Dialogs open over the window that holds the engine's view.
inline QWidget* dialogParent(QWidget* view) { return view ? view->window() : nullptr; }

} // namespace plugins
