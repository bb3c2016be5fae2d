/*
 * Joins a path to the configured API base address once its version ending is cut off, and accepts
 * the result only if strict URL parsing does.
 */
#include "core/config/gestion_web_address.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"

QUrl gestionWebUrl(const QString& path)
{
    QString base = AppConfig::devisApiBaseUrl();
    // At most one ending is cut; a base with neither stays whole.
    for (const QString& ending : {QStringLiteral("/api/v1/"), QStringLiteral("/api/v1")}) {
        if (base.endsWith(ending)) {
            base.chop(ending.size());
            break;
        }
    }
    const QString text = base + path;
    const QUrl address(text, QUrl::StrictMode);
    if (!address.isValid())
        throw FormatException(QStringLiteral("Adresse invalide : %1 (%2)").arg(text, address.errorString()));
    return address;
}
