/*
 * Turns ".env" text and build-time definitions into the settings the application reads. parseEnv()
 * makes a map of the text, loadText() keeps it, and the getters go through read() to _value(),
 * which picks the source on every call. Both sources are process-wide, so a load or a replaced
 * definition shows in the next getter call. Getters also work before a load, from the definitions
 * and defaults alone.
 */
#include "core/config/app_config.h"

#include "core/utils/exceptions.h"

#include <QFile>
#include <QRegularExpression>

#include <optional>

QMap<QString, QString> buildTimeDefinitions(); // generated at configure time

namespace {

// An empty optional means nothing was loaded, which differs from a loaded text that defines no
// key.
std::optional<QMap<QString, QString>> g_loaded;
std::optional<QMap<QString, QString>> g_buildDefinitions;

const QMap<QString, QString>& buildDefinitions()
{
    // Generated definitions are fetched once, at first use, and not at all if
    // setBuildDefinitions() came earlier.
    if (!g_buildDefinitions)
        g_buildDefinitions = buildTimeDefinitions();
    return *g_buildDefinitions;
}

// Replaces $NAME and ${NAME} in a single pass, without scanning the inserted text again. With HOST
// as "a", "${HOST}/x" gives "a/x" and "\$HOST" gives "$HOST". An unknown name gives nothing, and a
// "$" with no name after it, as in "$5", stays.
QString expand(const QString& value, const QMap<QString, QString>& earlier)
{
    // Most values name nothing: the pattern is not even compiled for them.
    if (!value.contains(QLatin1Char('$')))
        return value;
    // Group 1 is the escaped dollar, group 2 a name in braces, group 3 a bare name.
    static const QRegularExpression pattern(
        QStringLiteral(R"((\\\$)|\$(?:\{([A-Za-z_][A-Za-z0-9_]*)\}|([A-Za-z_][A-Za-z0-9_]*)))"));
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(value);
    while (it.hasNext()) {
        const auto match = it.next();
        out += value.mid(last, match.capturedStart() - last);
        if (match.hasCaptured(1))
            out += QLatin1Char('$');
        else
            out += earlier.value(match.hasCaptured(2) ? match.captured(2) : match.captured(3));
        last = match.capturedEnd();
    }
    out += value.mid(last);
    return out;
}

} // namespace

// Works line by line, so a quoted value cannot span lines. Lines without "=" or without a key are
// skipped.
QMap<QString, QString> parseEnv(const QString& text)
{
    QMap<QString, QString> values;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // A "#" may belong to a quoted value, so a line with any quote is left whole here and an
        // unquoted value is cut further down.
        if (!line.contains(QLatin1Char('"')) && !line.contains(QLatin1Char('\''))) {
            const qsizetype hash = line.indexOf(QLatin1Char('#'));
            if (hash >= 0)
                line.truncate(hash);
        }
        line = line.trimmed();
        // Only the first "=" separates: "A=b=c" gives the value "b=c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString key = line.left(equals).trimmed();
        if (key.startsWith(QStringLiteral("export ")))
            key = key.mid(7).trimmed();
        if (key.isEmpty())
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        const bool doubleQuoted = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
        const bool singleQuoted = value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''));
        if (doubleQuoted) {
            value = value.mid(1, value.size() - 2);
            // Only quotes and line breaks are unescaped here; "\$" has to remain for expand().
            value.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        } else if (singleQuoted) {
            value = value.mid(1, value.size() - 2);
            value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        } else {
            // Still needed for lines the first cut passed over: "A=1 # it's" contains a quote and
            // becomes "1" here.
            const qsizetype hash = value.indexOf(QLatin1Char('#'));
            if (hash >= 0)
                value.truncate(hash);
            value = value.trimmed();
        }
        // Single quotes keep "$" literal. Other values see only the keys of earlier lines: "A=$B"
        // before "B=1" leaves A empty.
        if (!singleQuoted)
            value = expand(value, values);
        if (!values.contains(key))
            values.insert(key, value);
    }
    return values;
}

// Each name is matched with its exact case in both sources. Names and fallbacks must stay within
// Latin-1, as read() converts them that way.
const AppConfig::Key AppConfig::kKeycloakBaseUrl{"KEYCLOAK_BASE_URL", "https://id.tiskrel.app"};
const AppConfig::Key AppConfig::kKeycloakRealm{"KEYCLOAK_REALM", "tiskrel"};
const AppConfig::Key AppConfig::kKeycloakClientId{"KEYCLOAK_CLIENT_ID", "tiskrel"};
const AppConfig::Key AppConfig::kKeycloakDesktopRedirectUri{"KEYCLOAK_DESKTOP_REDIRECT_URI",
                                                            "http://127.0.0.1:43821/oauthredirect"};
const AppConfig::Key AppConfig::kTiskrelServerApiUrl{"TISKREL_SERVER_API_URL", "https://api.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kVortanApiBaseUrl{"VORTAN_API_BASE_URL", "https://comptes.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kDevisApiBaseUrl{"DEVIS_API_BASE_URL", "https://gestion.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kClientsApiBaseUrl{"CLIENTS_API_BASE_URL", "https://clients.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kProductsApiBaseUrl{"PRODUCTS_API_BASE_URL", "https://produits.tiskrel.app/api/v1/produits"};
const AppConfig::Key AppConfig::kRhApiBaseUrl{"RH_API_BASE_URL", "https://rh.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kInterventionsApiBaseUrl{"INTERVENTIONS_API_BASE_URL",
                                                         "https://interventions.tiskrel.app/api/v1"};
const AppConfig::Key AppConfig::kWebshopApiBaseUrl{"WEBSHOP_API_BASE_URL", "https://webshop.tiskrel.app/api/v1/webshop"};
const AppConfig::Key AppConfig::kCaisseApiUrl{"CAISSE_API_URL", "https://api.tiskrel.app/api"};
const AppConfig::Key AppConfig::kMapTileUrl{"MAP_TILE_URL", "https://tile.openstreetmap.org/{z}/{x}/{y}.png"};
const AppConfig::Key AppConfig::kMailDefaultServerHost{"MAIL_DEFAULT_SERVER_HOST", "ssl0.ovh.net"};

// Both checks throw before loadText(), so a failed load leaves the earlier settings in place. A
// file with nothing but comments is not empty and loads as a map without keys.
void AppConfig::loadResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Fichier de configuration .env introuvable dans l’application."));
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        throw Exception(QStringLiteral("Le fichier de configuration .env est vide."));
    loadText(QString::fromUtf8(bytes));
}

// Replaces the whole map; keys of an earlier text do not carry over.
void AppConfig::loadText(const QString& text) { g_loaded = parseEnv(text); }

void AppConfig::unload() { g_loaded.reset(); }

bool AppConfig::isLoaded() { return g_loaded.has_value(); }

// Replaces the whole set as well: an empty map switches the generated definitions off.
void AppConfig::setBuildDefinitions(QMap<QString, QString> definitions) { g_buildDefinitions = std::move(definitions); }

// A blank value counts as absent, so a definition of two spaces gives way to the loaded text, and
// a blank there to the fallback. Values found in either source come back trimmed.
QString AppConfig::_value(const QString& key, const QString& fallback)
{
    const QString defined = buildDefinitions().value(key).trimmed();
    if (!defined.isEmpty())
        return defined;
    if (g_loaded) {
        const QString loaded = g_loaded->value(key).trimmed();
        if (!loaded.isEmpty())
            return loaded;
    }
    return fallback;
}

static QString read(const AppConfig::Key& key)
{
    return AppConfig::_value(QString::fromLatin1(key.name), QString::fromLatin1(key.fallback));
}

QString AppConfig::keycloakBaseUrl() { return read(kKeycloakBaseUrl); }
QString AppConfig::keycloakRealm() { return read(kKeycloakRealm); }
QString AppConfig::keycloakClientId() { return read(kKeycloakClientId); }
QString AppConfig::keycloakDesktopRedirectUri() { return read(kKeycloakDesktopRedirectUri); }
QString AppConfig::tiskrelApiBaseUrl() { return read(kTiskrelServerApiUrl); }
QString AppConfig::vortanApiBaseUrl() { return read(kVortanApiBaseUrl); }
QString AppConfig::devisApiBaseUrl() { return read(kDevisApiBaseUrl); }
QString AppConfig::clientsApiBaseUrl() { return read(kClientsApiBaseUrl); }
QString AppConfig::productsApiBaseUrl() { return read(kProductsApiBaseUrl); }
QString AppConfig::rhApiBaseUrl() { return read(kRhApiBaseUrl); }
QString AppConfig::interventionsApiBaseUrl() { return read(kInterventionsApiBaseUrl); }
QString AppConfig::webshopApiBaseUrl() { return read(kWebshopApiBaseUrl); }
QString AppConfig::caisseApiUrl() { return read(kCaisseApiUrl); }
QString AppConfig::mapTileUrl() { return read(kMapTileUrl); }
QString AppConfig::mailDefaultServerHost() { return read(kMailDefaultServerHost); }

// Removes one trailing slash so that the path does not get two: base "host/" with realm "r" gives
// "host/realms/r".
QString AppConfig::keycloakIssuer()
{
    QString base = keycloakBaseUrl();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/realms/") + keycloakRealm();
}
