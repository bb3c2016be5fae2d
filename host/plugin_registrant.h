#pragma once

#include "engine/engine.h"
#include "engine/plugin_registrar.h"

#include <span>

namespace host {

struct PluginRegistration {
    const char* name;
    engine::PluginRegistrationFunction registerWith;
};

// The eight platform plug-ins, in the order they are registered.
std::span<const PluginRegistration> pluginRegistrations();

// Hands each plug-in the engine's registrar bound to its name, in order.
void registerPlugins(engine::Engine* engine, std::span<const PluginRegistration> plugins = pluginRegistrations());

} // namespace host
