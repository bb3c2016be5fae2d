#pragma once

// Registration functions of the eight platform plug-ins. Each installs its
// method-call handler on its channel (plugins/channels.h).

#include "engine/plugin_registrar.h"

namespace plugins {

void registerFileSelectorPlugin(engine::PluginRegistrar* registrar);
void registerFirebaseCorePlugin(engine::PluginRegistrar* registrar);
void registerSecureStoragePlugin(engine::PluginRegistrar* registrar);
void registerGallerySaverPlugin(engine::PluginRegistrar* registrar);
void registerGeolocationPlugin(engine::PluginRegistrar* registrar);
void registerPrintingPlugin(engine::PluginRegistrar* registrar);
void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar);
void registerSharePlugin(engine::PluginRegistrar* registrar);

} // namespace plugins
