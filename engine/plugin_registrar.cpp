/*
 * Keeps what a plug-in is given at registration; the messenger is not owned.
 */
#include "engine/plugin_registrar.h"

namespace engine {

PluginRegistrar::PluginRegistrar(QString pluginName, BinaryMessenger* messenger, QWidget* view)
    : _pluginName(std::move(pluginName)), _messenger(messenger), _view(view)
{
}

} // namespace engine
