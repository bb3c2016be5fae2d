#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Reads ".env" syntax into key -> value; the first definition of a key wins.
QMap<QString, QString> parseEnv(const QString& text);

// The addresses of the identity server and the backends. Each getter reads
// its key again: a build-time definition first, then the loaded ".env",
// then the built-in default.
class AppConfig {
public:
    static constexpr const char* kResourcePath = ":/.env";

    // Loads the ".env" delivered with the application; throws Exception when
    // it is missing or empty.
    static void loadResource(const QString& path = QString::fromLatin1(kResourcePath));
    static void loadText(const QString& text);
    static void unload();
    static bool isLoaded();

    // Build-time definitions (cmake -DKEY=value); tests replace them.
    static void setBuildDefinitions(QMap<QString, QString> definitions);

    static QString _value(const QString& key, const QString& fallback);

    static QString keycloakBaseUrl();
    static QString keycloakRealm();
    static QString keycloakIssuer();
    static QString keycloakClientId();
    static QString keycloakDesktopRedirectUri();
    static QString tiskrelApiBaseUrl();
    static QString vortanApiBaseUrl();
    static QString devisApiBaseUrl();
    static QString clientsApiBaseUrl();
    static QString productsApiBaseUrl();
    static QString rhApiBaseUrl();
    static QString interventionsApiBaseUrl();
    static QString webshopApiBaseUrl();
    static QString caisseApiUrl();
    // The raster tiles of the maps: an address with {z}, {x} and {y}.
    static QString mapTileUrl();
    // The incoming and outgoing server offered to a new mailbox.
    static QString mailDefaultServerHost();

    struct Key {
        const char* name;
        const char* fallback;
    };
    static const Key kKeycloakBaseUrl, kKeycloakRealm, kKeycloakClientId, kKeycloakDesktopRedirectUri,
        kTiskrelServerApiUrl, kVortanApiBaseUrl, kDevisApiBaseUrl, kClientsApiBaseUrl, kProductsApiBaseUrl,
        kRhApiBaseUrl, kInterventionsApiBaseUrl, kWebshopApiBaseUrl, kCaisseApiUrl, kMapTileUrl, kMailDefaultServerHost;
};
