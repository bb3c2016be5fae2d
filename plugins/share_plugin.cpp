/*
 * Answers the share channel on Linux: the availability question gets false, a request to share
 * files fails with the "unavailable" error and a French text, and other methods are reported as
 * not implemented.
 */
#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

namespace plugins {

// Linux desktops have no share sheet.
void registerSharePlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kShare)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            if (call.method == u"isAvailable")
                return result.success(false);
            if (call.method == u"shareFiles")
                return result.error(QStringLiteral("unavailable"),
                                    QStringLiteral("Le partage n’est pas disponible sur ce poste."));
            result.notImplemented();
        });
}

} // namespace plugins
