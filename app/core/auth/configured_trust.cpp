#include "core/auth/configured_trust.h"

#include "core/utils/lazy_library.h"
#include "engine/relocation_tables.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>

#include <openssl/crypto.h>

#include <future>
#include <optional>
#include <utility>

#define TISKREL_TLS_START_FUNCTIONS(X) X(OPENSSL_init_crypto)
TISKREL_LAZY_LIBRARY(tls_start, "libcrypto.so.3", TISKREL_TLS_START_FUNCTIONS)
#undef TISKREL_TLS_START_FUNCTIONS

namespace {

// What the thread started ahead made: the TLS library ready and, when a file
// was waiting, the configuration with its authorities.
struct Prepared {
    std::optional<QString> file;
    QSslConfiguration configuration;
    bool read = false;
};

struct ConfiguredTrustState {
    QList<QSslCertificate> authorities;
    std::optional<QString> authoritiesFile; // read on first use
    QSet<QString> origins;
    std::optional<QSslConfiguration> configuration; // made on first use
    std::shared_future<Prepared> ahead;             // until taken on the interface thread
    bool aheadRunning = false;                      // until its end is handled there
    bool libraryReady = false;                      // once a thread has set it up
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

bool isTrusted(const ConfiguredTrustState& state, const QUrl& url)
{
    return (!state.authorities.isEmpty() || state.authoritiesFile) && state.origins.contains(trustedOriginOf(url));
}

// Receives the end of the thread on the interface thread; it lives as long
// as the process, so a thread ending late has somewhere to post.
QObject* aheadReceiver()
{
    static QObject* receiver = new QObject;
    return receiver;
}

void reportUnreadable(const QString& file) { qWarning("%s holds no certificate.", qPrintable(file)); }

// The default configuration with the authorities of file added, none when
// it holds no certificate. Added from their file, the extra authorities
// leave the system's looked up by the TLS library when a chain needs one,
// instead of all of them read and parsed here (over a hundred milliseconds).
std::optional<QSslConfiguration> withAuthoritiesOf(const QString& file)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!configuration.addCaCertificates(file, QSsl::Pem)) {
        reportUnreadable(file);
        return std::nullopt;
    }
    return configuration;
}

// The system's authorities stay trusted beside the extra ones.
QSslConfiguration withAuthorities(const QList<QSslCertificate>& authorities)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates() + QSslConfiguration::systemCaCertificates() + authorities);
    return configuration;
}

void applyConfiguration(QNetworkRequest& request, const QSslConfiguration& configuration)
{
    request.setSslConfiguration(configuration);
    if (!request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

// The outcome of the thread, waited for if it has not ended.
void takeAhead()
{
    ConfiguredTrustState& state = configuredTrustState();
    if (!state.ahead.valid())
        return;
    const Prepared prepared = std::exchange(state.ahead, {}).get();
    state.libraryReady = true;
    if (!prepared.file || prepared.file != state.authoritiesFile)
        return; // nothing to read, or replaced meanwhile
    state.authoritiesFile.reset();
    if (!prepared.read) {
        reportUnreadable(*prepared.file);
        return;
    }
    state.authorities = prepared.configuration.caCertificates();
    state.configuration = prepared.configuration;
}

// On the interface thread once the thread has ended.
void finishAhead()
{
    takeAhead();
    configuredTrustState().aheadRunning = false;
}

} // namespace

namespace configured_trust {

void set(QList<QSslCertificate> authorities, const QList<QUrl>& addresses)
{
    ConfiguredTrustState& state = configuredTrustState();
    takeAhead();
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

void prepareAhead()
{
    ConfiguredTrustState& state = configuredTrustState();
    // Once the library is ready, only a file still to read is worth a thread.
    if (state.aheadRunning || (state.libraryReady && !state.authoritiesFile) || !QCoreApplication::instance())
        return;
    state.aheadRunning = true;
    QObject* receiver = aheadReceiver();
    state.ahead = std::async(std::launch::async, [receiver, file = state.authoritiesFile] {
        keepTlsLibraryToTheEnd();
        Prepared prepared;
        prepared.file = file;
        // Loads the TLS library and its default set-up, which every request
        // to a secure address needs first.
        prepared.configuration = QSslConfiguration::defaultConfiguration();
        engine::releaseRelocationTables();
        if (file)
            prepared.read = prepared.configuration.addCaCertificates(*file, QSsl::Pem);
        QMetaObject::invokeMethod(receiver, finishAhead, Qt::QueuedConnection);
        return prepared;
    });
}

bool pending() { return configuredTrustState().aheadRunning; }

void applyTo(QNetworkRequest& request)
{
    keepTlsLibraryToTheEnd();
    ConfiguredTrustState& state = configuredTrustState();
    takeAhead();
    if (!isTrusted(state, request.url()))
        return;
    if (const std::optional<QString> file = std::exchange(state.authoritiesFile, std::nullopt)) {
        state.configuration = withAuthoritiesOf(*file);
        if (!state.configuration)
            return;
        state.authorities = state.configuration->caCertificates();
    }
    if (!state.configuration)
        state.configuration = withAuthorities(state.authorities);
    applyConfiguration(request, *state.configuration);
}

ThreadTrust forAnotherThread(const QUrl& url)
{
    const ConfiguredTrustState& state = configuredTrustState();
    ThreadTrust trust;
    if (!isTrusted(state, url))
        return trust;
    if (const std::optional<QString> file = state.authoritiesFile) {
        const std::shared_future<Prepared> ahead = state.ahead;
        if (ahead.valid())
            // The thread started ahead reads that file: a new file takes the
            // thread's outcome before it replaces the old one. One it could
            // not read is reported where the interface thread takes it.
            trust._configuration = [ahead]() -> std::optional<QSslConfiguration> {
                const Prepared& prepared = ahead.get();
                return prepared.read ? std::optional(prepared.configuration) : std::nullopt;
            };
        else
            trust._configuration = [file] { return withAuthoritiesOf(*file); };
    } else if (const std::optional<QSslConfiguration> configuration = state.configuration) {
        trust._configuration = [configuration] { return configuration; };
    } else {
        trust._configuration = [authorities = state.authorities]() -> std::optional<QSslConfiguration> {
            return withAuthorities(authorities);
        };
    }
    return trust;
}

void ThreadTrust::applyTo(QNetworkRequest& request) const
{
    keepTlsLibraryToTheEnd();
    if (!_configuration)
        return;
    if (const std::optional<QSslConfiguration> configuration = _configuration())
        applyConfiguration(request, *configuration);
}

void keepTlsLibraryToTheEnd()
{
    // By default the library frees its state in an exit handler, while a
    // network thread may still be in a handshake as the program ends (a load
    // sent just before the window closed): that thread then reads freed
    // memory. Asked before the toolkit's TLS backend sets the library up.
    static const bool kept = [] {
        try {
            return tls_start::OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
        } catch (...) {
            return false;
        }
    }();
    (void)kept;
}

} // namespace configured_trust
