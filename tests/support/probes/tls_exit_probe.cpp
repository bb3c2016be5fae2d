// Ends as the program does, once the toolkit has set the TLS library up for
// a secure request, and checks in a last exit handler that the library still
// works then: a network thread may still be in a handshake as the program
// ends. Exits 0 when it does. With "keyring-first", the keyring's first
// reads use the library before, as they do in a start with a stored session.
#include "core/auth/configured_trust.h"
#include "core/utils/lazy_library.h"
#include "plugins/secret_service_reader.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QUrl>

#include <openssl/evp.h>

#include <cstdlib>

#define TISKREL_PROBE_CRYPTO(X) X(EVP_MD_fetch) X(EVP_MD_free)
TISKREL_LAZY_LIBRARY(probe_crypto, "libcrypto.so.3", TISKREL_PROBE_CRYPTO)
#undef TISKREL_PROBE_CRYPTO

namespace {

void stillWorks()
{
    EVP_MD* digest = probe_crypto::EVP_MD_fetch(nullptr, "SHA256", nullptr);
    const bool fetched = digest != nullptr;
    probe_crypto::EVP_MD_free(digest);
    std::_Exit(fetched ? 0 : 3);
}

} // namespace

int main(int argc, char** argv)
{
    // Registered before anything of the library's, so run after it.
    std::atexit(stillWorks);
    QCoreApplication application(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("keyring-first")) &&
        plugins::secretSessionKey(QByteArray(22, '\x0b')).isEmpty())
        return 4;
    // As every secure request is, then the toolkit's TLS backend loads.
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost/")));
    configured_trust::applyTo(request);
    return QSslSocket::supportsSsl() ? 0 : 2;
}
