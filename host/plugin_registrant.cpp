/*
 * Keeps one fixed table pairing each plug-in's name with its registration function, and walks such
 * a table, calling each function with the registrar the engine gives for that name.
 */
#include "host/plugin_registrant.h"

#include "plugins/channels.h"
#include "plugins/device_plugins.h"
#include "plugins/plugins.h"

#include <array>

namespace host {

std::span<const PluginRegistration> pluginRegistrations()
{
    // Static because the returned span only points into this array. The size must match the rows:
    // one too few would leave a last entry with a null name, which registerPlugins would still
    // visit.
    static const std::array<PluginRegistration, 8> registrations{{
        {channels::kFileSelectorPlugin, &plugins::registerFileSelectorPlugin},
        {channels::kFirebaseCorePlugin, &plugins::registerFirebaseCorePlugin},
        {channels::kSecureStoragePlugin, &plugins::registerSecureStoragePlugin},
        {channels::kGallerySaverPlugin, &plugins::registerGallerySaverPlugin},
        {channels::kGeolocationPlugin, &plugins::registerGeolocationPluginLazily},
        {channels::kPrintingPlugin, &plugins::registerPrintingPluginLazily},
        {channels::kUrlLauncherPlugin, &plugins::registerUrlLauncherPlugin},
        {channels::kSharePlugin, &plugins::registerSharePlugin},
    }};
    return registrations;
}

void registerPlugins(engine::Engine* engine, std::span<const PluginRegistration> plugins)
{
    // An empty span leaves the engine untouched; otherwise it must not be null.
    for (const PluginRegistration& plugin : plugins)
        plugin.registerWith(engine->registrarForPlugin(QString::fromLatin1(plugin.name)));
}

} // namespace host
