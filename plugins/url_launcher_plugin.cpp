#include "plugins/channels.h"
#include "plugins/plugin_support.h"
#include "plugins/plugins.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>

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

// A mailto link keeps only the fields of a new message: some mail programs
// attach the local file an "attach" parameter names.
QUrl withoutMailExtras(QUrl url)
{
    if (url.scheme().toLower() != u"mailto" || !url.hasQuery())
        return url;
    QUrlQuery kept;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
        const QString name = key.toLower();
        if (name == u"to" || name == u"cc" || name == u"bcc" || name == u"subject" || name == u"body")
            kept.addQueryItem(key, value);
    }
    url.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setFragment({});
    return url;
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
                return result.success(QDesktopServices::openUrl(withoutMailExtras(url)));
            }
            result.notImplemented();
        });
}

} // namespace plugins
