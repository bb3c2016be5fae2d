#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QDesktopServices>
#include <QUrl>

namespace plugins {

namespace {

// Only web pages, e-mail and telephone links leave the program; never a
// local file or another program's scheme.
bool launchable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto" || scheme == u"tel")
        return !url.path().isEmpty();
    return false;
}

} // namespace

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar)
{
    channelFor(registrar, channels::kUrlLauncher)
        .setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
            const QUrl url = QUrl::fromEncoded(textArgument(call, "url").toUtf8(), QUrl::StrictMode);
            if (call.method == u"canLaunch")
                return result.success(launchable(url));
            if (call.method == u"launch") {
                if (!launchable(url))
                    return result.error(QStringLiteral("unsupported"),
                                        QStringLiteral("Ce lien ne peut pas être ouvert."));
                return result.success(QDesktopServices::openUrl(url));
            }
            result.notImplemented();
        });
}

} // namespace plugins
