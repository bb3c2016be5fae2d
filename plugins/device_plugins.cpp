/*
 * Defers loading the device module until one of its channels is used. A placeholder handler
 * receives the first message, asks the module to register the real plug-in over it, then sends the
 * same message again on the channel. The caller's reply travels with it, so the caller gets its
 * answer from the real plug-in.
 */
#include "plugins/device_plugins.h"

#include "engine/module_entry.h"
#include "plugins/channels.h"

#include <QPointer>

namespace plugins {

namespace {

// Beside the program (or the library holding this code), or in the data
// folder there.
DevicePluginEntry devicePluginEntry()
{
    // Looked up once per process: a failed lookup is remembered too, and is not tried again.
    static const auto entry = reinterpret_cast<DevicePluginEntry>(engine::moduleEntry(
        reinterpret_cast<const void*>(&devicePluginEntry), kDevicePluginsModuleName, kDevicePluginsEntry));
    return entry;
}

} // namespace

void registerFromDeviceModule(engine::PluginRegistrar* registrar, const char* pluginName, const char* channel)
{
    engine::BinaryMessenger* messenger = registrar->messenger();
    const QString name = QString::fromLatin1(channel);
    const QPointer<QWidget> view = registrar->view();
    // The plug-in name is captured as a bare pointer, so it must outlive the handler; the
    // constants passed below do.
    messenger->setMessageHandler(name, [messenger, name, view, pluginName](const QByteArray& message, engine::BinaryReply reply) {
        engine::PluginRegistrar loaded(QString::fromLatin1(pluginName), messenger, view);
        const DevicePluginEntry entry = devicePluginEntry();
        if (!entry || !entry(pluginName, &loaded)) {
            messenger->setMessageHandler(name, nullptr);
            return reply({});
        }
        // The plug-in's own handler has replaced this one: it takes the message.
        messenger->send(name, message, std::move(reply));
    });
}

void registerGeolocationPluginLazily(engine::PluginRegistrar* registrar)
{
    registerFromDeviceModule(registrar, channels::kGeolocationPlugin, channels::kGeolocation);
}

void registerPrintingPluginLazily(engine::PluginRegistrar* registrar)
{
    registerFromDeviceModule(registrar, channels::kPrintingPlugin, channels::kPrinting);
}

} // namespace plugins
