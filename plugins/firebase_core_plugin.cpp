#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

namespace plugins {

// The desktop build carries no push configuration: every call fails.
void registerFirebaseCorePlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kFirebaseCore)
        .setMethodCallHandler([](const engine::MethodCall&, const engine::MethodResult& result) {
            result.error(QStringLiteral("no-options"), QStringLiteral("aucune configuration Firebase pour ce poste"));
        });
}

} // namespace plugins
