// The entry of the printing and geolocation module (device_plugins.h).
#include "plugins/channels.h"
#include "plugins/device_plugins.h"
#include "plugins/plugins.h"

#include <cstring>

// C linkage keeps the exported name unmangled, so it must stay equal to kDevicePluginsEntry, the
// text used to look it up. Names are compared by content, and an unknown one registers nothing and
// returns false.
extern "C" __attribute__((visibility("default"))) bool tiskrel_register_device_plugin(const char* pluginName,
                                                                                     engine::PluginRegistrar* registrar)
{
    if (std::strcmp(pluginName, channels::kPrintingPlugin) == 0) {
        plugins::registerPrintingPlugin(registrar);
        return true;
    }
    if (std::strcmp(pluginName, channels::kGeolocationPlugin) == 0) {
        plugins::registerGeolocationPlugin(registrar);
        return true;
    }
    return false;
}
