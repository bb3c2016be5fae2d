#include "core/auth/configured_trust.h"

#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>

#include <optional>
#include <utility>

namespace {

struct ConfiguredTrustState {
    QList<QSslCertificate> authorities;
    std::optional<QString> authoritiesFile; // read on first use
    QSet<QString> origins;
    std::optional<QSslConfiguration> configuration; // made on first use
};

ConfiguredTrustState& configuredTrustState()
{
    static ConfiguredTrustState state;
    return state;
}

QString trustedOriginOf(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return {};
    return QStringLiteral("https://%1:%2").arg(url.host().toLower()).arg(url.port(443));
}

} // namespace

namespace configured_trust {

void set(QList<QSslCertificate> authorities, const QList<QUrl>& addresses)
{
    ConfiguredTrustState& state = configuredTrustState();
    state.authorities = std::move(authorities);
    state.authoritiesFile.reset();
    state.origins.clear();
    for (const QUrl& address : addresses)
        if (const QString origin = trustedOriginOf(address); !origin.isEmpty())
            state.origins.insert(origin);
    state.configuration.reset();
}

void setFile(const QString& pemFile, const QList<QUrl>& addresses)
{
    set({}, addresses);
    configuredTrustState().authoritiesFile = pemFile;
}

void clear() { set({}, {}); }

void applyTo(QNetworkRequest& request)
{
    ConfiguredTrustState& state = configuredTrustState();
    if ((state.authorities.isEmpty() && !state.authoritiesFile) || !state.origins.contains(trustedOriginOf(request.url())))
        return;
    if (const std::optional<QString> file = std::exchange(state.authoritiesFile, std::nullopt)) {
        // Added from their file, the extra authorities leave the system's
        // looked up by the TLS library when a chain needs one, instead of
        // all of them read and parsed here (over a hundred milliseconds).
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!configuration.addCaCertificates(*file, QSsl::Pem)) {
            qWarning("%s holds no certificate.", qPrintable(*file));
            return;
        }
        state.authorities = configuration.caCertificates();
        state.configuration = configuration;
    }
    if (!state.configuration) {
        // The system's authorities stay trusted beside the extra ones.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(configuration.caCertificates() + QSslConfiguration::systemCaCertificates()
                                        + state.authorities);
        state.configuration = configuration;
    }
    request.setSslConfiguration(*state.configuration);
    if (!request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

} // namespace configured_trust
