#pragma once

#include "engine/plugin_registrar.h"

// The printing and geolocation plug-ins draw on Qt Print Support, Qt PDF and
// Qt Positioning, which the program's first screen does not need: they live
// in a module of their own, "device_plugins.so" in the data folder beside
// the program, loaded at the first message on their channel.
namespace plugins {

inline constexpr const char* kDevicePluginsModuleName = "device_plugins.so";
inline constexpr const char* kDevicePluginsEntry = "tiskrel_register_device_plugin";
// The module's entry: registers the plug-in of that name; false for a name it does not hold.
using DevicePluginEntry = bool (*)(const char* pluginName, engine::PluginRegistrar* registrar);

// Installs, on the plug-in's channel, a handler that loads the module at the
// first message, lets the plug-in register itself on that channel and hands
// it the message. Without the module the channel has no handler, as for a
// plug-in that is missing.
void registerFromDeviceModule(engine::PluginRegistrar* registrar, const char* pluginName, const char* channel);

void registerGeolocationPluginLazily(engine::PluginRegistrar* registrar);
void registerPrintingPluginLazily(engine::PluginRegistrar* registrar);

} // namespace plugins
