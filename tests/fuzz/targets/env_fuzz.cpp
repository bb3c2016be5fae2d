// The ".env" reader and the configuration's key rules.
#include "fuzz_target.h"

#include "core/config/app_config.h"
#include "core/utils/exceptions.h"

TISKREL_FUZZ_TARGET(env)
{
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    // Called outside the try block: parseEnv has to cope with any text, and an exception from it
    // ends the run as a finding.
    const QMap<QString, QString> values = parseEnv(text);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        fuzzCheck(!it.key().isEmpty(), "a key is never empty");
        fuzzCheck(!it.key().contains(u'\n') && !it.key().contains(u'='), "a key is one line before its \"=\"");
    }
    // A refused text or key is a documented failure; the first getter to throw skips the ones
    // after it.
    try {
        AppConfig::loadText(text);
        // Every getter reads the loaded text through the key rules.
        (void)AppConfig::keycloakBaseUrl();
        (void)AppConfig::keycloakRealm();
        (void)AppConfig::keycloakIssuer();
        (void)AppConfig::keycloakClientId();
        (void)AppConfig::keycloakDesktopRedirectUri();
        (void)AppConfig::tiskrelApiBaseUrl();
        (void)AppConfig::vortanApiBaseUrl();
        (void)AppConfig::devisApiBaseUrl();
        (void)AppConfig::clientsApiBaseUrl();
        (void)AppConfig::productsApiBaseUrl();
        (void)AppConfig::rhApiBaseUrl();
        (void)AppConfig::interventionsApiBaseUrl();
        (void)AppConfig::webshopApiBaseUrl();
        (void)AppConfig::caisseApiUrl();
        (void)AppConfig::mapTileUrl();
        (void)AppConfig::mailDefaultServerHost();
    } catch (const Exception&) {
    }
    // The loaded text is held by AppConfig itself, not by a local object, so it is dropped after
    // success and failure alike; otherwise it could carry over to the next input run in the same
    // process.
    AppConfig::unload();
    return 0;
}
