/*
 * Checks an OpenID Connect ID token against a JWK set and hands back its claims once the checks
 * pass. validate() splits the token, settles the algorithm from its header, and offers the
 * signature to the candidate keys through verifySignature(), which builds an OpenSSL public key
 * from the JWK and lets libcrypto decide. The claims are decoded and judged only after a key has
 * verified the signature. In validate() a failed check ends in the same AuthException, while the
 * key and signature helpers report failure with false, null or an empty array. OpenSSL objects are
 * held by unique_ptr aliases, so early returns release them.
 */
#include "core/auth/id_token_validator.h"

#include "core/auth/auth_session.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "core/utils/lazy_library.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// libcrypto is opened with the first signature checked, at the end of a
// sign-in, rather than with the program: no first screen needs it. The
// functions of it used here, each found once.
#define TISKREL_OSSL_FUNCTIONS(X)                                                                                     \
    X(BN_bin2bn) X(BN_free) X(ECDSA_SIG_new) X(ECDSA_SIG_set0) X(ECDSA_SIG_free) X(i2d_ECDSA_SIG) X(EVP_DigestVerify)  \
    X(EVP_DigestVerifyInit) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_PKEY_CTX_new_from_name) X(EVP_PKEY_CTX_free)   \
    X(EVP_PKEY_CTX_set_rsa_mgf1_md) X(EVP_PKEY_CTX_set_rsa_padding) X(EVP_PKEY_CTX_set_rsa_pss_saltlen)                \
    X(EVP_PKEY_fromdata) X(EVP_PKEY_fromdata_init) X(EVP_PKEY_get_bits) X(EVP_PKEY_free) X(EVP_sha256) X(EVP_sha384)   \
    X(EVP_sha512) X(OSSL_PARAM_BLD_new) X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_push_BN)                               \
    X(OSSL_PARAM_BLD_push_octet_string) X(OSSL_PARAM_BLD_push_utf8_string) X(OSSL_PARAM_BLD_to_param) X(OSSL_PARAM_free)
TISKREL_LAZY_LIBRARY(ossl, "libcrypto.so.3", TISKREL_OSSL_FUNCTIONS)
#undef TISKREL_OSSL_FUNCTIONS

namespace ossl {
// Without the library no signature can be checked, and none is accepted.
bool available() { return library().failure().isEmpty(); }
} // namespace ossl

} // namespace

namespace {

// The free function is a template argument, so the deleter holds no state. unique_ptr doesn't call
// it for null, which lets the result of a failed OpenSSL allocation be wrapped first and tested
// afterwards.
template <typename T, auto Free>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, ossl::EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, ossl::EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, ossl::EVP_MD_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, ossl::OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, ossl::OSSL_PARAM_free>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, ossl::BN_free>>;
using EcSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ossl::ECDSA_SIG_free>>;

// Measured on the finished key, in bits: 2048 passes, 2047 is refused.
constexpr int kMinimumRsaBits = 2048;

// Plain wrappers, so that Algorithm can store an ordinary function pointer. validate() looks an
// algorithm up before the library has been checked, and libcrypto is only called when digest() is.
const EVP_MD* sha256() { return ossl::EVP_sha256(); }
const EVP_MD* sha384() { return ossl::EVP_sha384(); }
const EVP_MD* sha512() { return ossl::EVP_sha512(); }

// A non-null curve marks the elliptic-curve family: verifySignature() uses it to choose both the
// way the key is built and the conversion of the signature.
struct Algorithm {
    const char* kty;
    const EVP_MD* (*digest)();
    bool pss = false;
    const char* curve = nullptr; // JWK "crv"
    const char* group = nullptr; // OpenSSL group name
    // Bytes in one coordinate, and also in each half of the raw signature. P-521 needs 66, since
    // 521 bits fill 65 bytes and one bit more.
    int coordinateSize = 0;
};

// The match is exact and case-sensitive. Other names, among them "none" and the HMAC family such
// as "HS256", give nullopt, so a public key can never be taken for a shared secret.
std::optional<Algorithm> algorithmOf(const QString& name)
{
    if (name == u"RS256")
        return Algorithm{"RSA", sha256};
    if (name == u"RS384")
        return Algorithm{"RSA", sha384};
    if (name == u"RS512")
        return Algorithm{"RSA", sha512};
    if (name == u"PS256")
        return Algorithm{"RSA", sha256, true};
    if (name == u"PS384")
        return Algorithm{"RSA", sha384, true};
    if (name == u"PS512")
        return Algorithm{"RSA", sha512, true};
    if (name == u"ES256")
        return Algorithm{"EC", sha256, false, "P-256", "prime256v1", 32};
    if (name == u"ES384")
        return Algorithm{"EC", sha384, false, "P-384", "secp384r1", 48};
    if (name == u"ES512")
        return Algorithm{"EC", sha512, false, "P-521", "secp521r1", 66};
    return std::nullopt;
}

// A value that isn't a string and one that can't be decoded both come back empty, so callers need
// only test the length.
QByteArray member(const Json& jwk, const char* name)
{
    const Json& value = json::at(jwk, name);
    if (!value.is_string())
        return {};
    try {
        return auth_detail::base64UrlDecode(QByteArray::fromStdString(value.get<std::string>()));
    } catch (const std::exception&) {
        return {};
    }
}

// Reads the bytes as an unsigned big-endian number: 01 00 01 gives 65537. The null last argument
// makes OpenSSL allocate the result, which the caller then owns.
BigNum bigNum(const QByteArray& bytes)
{
    return BigNum(ossl::BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr));
}

// Any big number pushed into the builder must still be alive here, because the builder keeps only
// a reference to it until OSSL_PARAM_BLD_to_param runs.
PKey fromData(const char* type, OSSL_PARAM_BLD* builder)
{
    Params params(ossl::OSSL_PARAM_BLD_to_param(builder));
    PKeyCtx context(ossl::EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    if (!params || !context || ossl::EVP_PKEY_fromdata_init(context.get()) != 1)
        return nullptr;
    EVP_PKEY* key = nullptr;
    if (ossl::EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PKey(key);
}

PKey rsaKey(const Json& jwk)
{
    const QByteArray n = member(jwk, "n");
    const QByteArray e = member(jwk, "e");
    if (n.isEmpty() || e.isEmpty())
        return nullptr;
    BigNum modulus = bigNum(n);
    BigNum exponent = bigNum(e);
    ParamBld builder(ossl::OSSL_PARAM_BLD_new());
    if (!modulus || !exponent || !builder || ossl::OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1
        || ossl::OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1)
        return nullptr;
    // modulus and exponent are still in scope at this call, as the builder requires.
    PKey key = fromData("RSA", builder.get());
    // Counts the bits of the modulus itself, so leading zero bytes in "n" can't make a short key
    // look longer.
    if (key && ossl::EVP_PKEY_get_bits(key.get()) < kMinimumRsaBits)
        return nullptr;
    return key;
}

PKey ecKey(const Json& jwk, const Algorithm& algorithm)
{
    // Ties the curve to the algorithm: an ES256 token can't be checked with a P-384 key.
    if (json::text(jwk, "crv") != QString::fromLatin1(algorithm.curve))
        return nullptr;
    const QByteArray x = member(jwk, "x");
    const QByteArray y = member(jwk, "y");
    // Full-width coordinates are required, leading zeros included, because the point below is a
    // plain concatenation with no lengths in it.
    if (x.size() != algorithm.coordinateSize || y.size() != algorithm.coordinateSize)
        return nullptr;
    // Uncompressed point format: the byte 04, then x, then y. For P-256 that is 1 + 32 + 32 = 65
    // bytes.
    const QByteArray point = QByteArray(1, '\x04') + x + y;
    ParamBld builder(ossl::OSSL_PARAM_BLD_new());
    if (!builder
        || ossl::OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, algorithm.group, 0) != 1
        || ossl::OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size())) != 1)
        return nullptr;
    return fromData("EC", builder.get());
}

// A JWS EC signature is r || s; OpenSSL wants DER.
QByteArray derSignature(const QByteArray& raw, int coordinateSize)
{
    // Both halves have a fixed width, so ES256 takes exactly 64 bytes and ES512 exactly 132.
    if (raw.size() != 2 * coordinateSize)
        return {};
    EcSig signature(ossl::ECDSA_SIG_new());
    BIGNUM* r = ossl::BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), coordinateSize, nullptr);
    BIGNUM* s = ossl::BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()) + coordinateSize, coordinateSize, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On failure they still
    // belong to this function and are freed by hand; BN_free accepts null.
    if (!signature || !r || !s || ossl::ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        ossl::BN_free(r);
        ossl::BN_free(s);
        return {};
    }
    // The first call only measures. The DER length varies with the values, since each integer
    // drops leading zeros and gains a zero byte when its top bit is set.
    const int length = ossl::i2d_ECDSA_SIG(signature.get(), nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, '\0');
    // i2d moves the pointer it is given past the bytes written, hence a separate variable.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    ossl::i2d_ECDSA_SIG(signature.get(), &out);
    return der;
}

// Being noreturn, it can end a function that returns a value, as in decodeSegment().
[[noreturn]] void invalid() { throw AuthException(IdTokenValidator::invalidMessage()); }

// Undecodable text, malformed JSON and JSON that isn't an object all reach the invalid() at the
// end.
Json decodeSegment(const QString& segment)
{
    try {
        auto value = json::tryParse(auth_detail::base64UrlDecode(segment.toLatin1()));
        if (value && value->is_object())
            return *value;
    } catch (const std::exception&) {
    }
    invalid();
}

bool audienceAccepts(const Json& claims, const QString& clientId)
{
    const Json& audience = json::at(claims, "aud");
    const std::string id = json::str(clientId);
    bool listed = false;
    int count = 0;
    if (audience.is_string()) {
        listed = audience.get<std::string>() == id;
        count = 1;
    } else if (audience.is_array()) {
        for (const Json& entry : audience) {
            // Entries that aren't strings count too, so ["app", 5] is treated as two audiences and
            // needs a matching "azp".
            ++count;
            if (entry.is_string() && entry.get<std::string>() == id)
                listed = true;
        }
    }
    if (!listed)
        return false;
    const Json& azp = json::at(claims, "azp");
    // Several audiences: the token must have been issued to us.
    if (count > 1 && !(azp.is_string() && azp.get<std::string>() == id))
        return false;
    // With a single audience "azp" may be absent, but if present it must name this client. So
    // "aud": "app" passes alone, and fails with "azp": "other".
    return azp.is_null() || (azp.is_string() && azp.get<std::string>() == id);
}

} // namespace

QString IdTokenValidator::invalidMessage() { return QStringLiteral("Jeton d’identité TiskrelID invalide."); }

// Names are passed on unfiltered, even ones this code can't check; validate() refuses those
// itself. A list without any string falls back to RS256.
QStringList IdTokenValidator::announcedAlgorithms(const Json& discovery)
{
    QStringList algorithms;
    for (const Json& entry : json::listAt(discovery, "id_token_signing_alg_values_supported"))
        if (entry.is_string())
            algorithms.append(json::qstr(entry.get<std::string>()));
    if (algorithms.isEmpty())
        algorithms.append(QStringLiteral("RS256"));
    return algorithms;
}

bool IdTokenValidator::verifySignature(const Json& jwk, const QString& algorithmName, const QByteArray& input,
                                       const QByteArray& signature)
{
    const std::optional<Algorithm> algorithm = algorithmOf(algorithmName);
    if (!algorithm || !ossl::available() || json::text(jwk, "kty") != QString::fromLatin1(algorithm->kty))
        return false;
    // "alg" and "use" are optional in a JWK: absent they are ignored, present they must agree.
    if (json::has(jwk, "alg") && json::text(jwk, "alg") != algorithmName)
        return false;
    if (json::has(jwk, "use") && json::text(jwk, "use") != u"sig")
        return false;
    PKey key = algorithm->curve ? ecKey(jwk, *algorithm) : rsaKey(jwk);
    if (!key)
        return false;
    const QByteArray sig = algorithm->curve ? derSignature(signature, algorithm->coordinateSize) : signature;
    if (sig.isEmpty())
        return false;
    MdCtx context(ossl::EVP_MD_CTX_new());
    // Set by EVP_DigestVerifyInit and owned by the digest context, so it must not be freed
    // separately.
    EVP_PKEY_CTX* keyContext = nullptr;
    if (!context || ossl::EVP_DigestVerifyInit(context.get(), &keyContext, algorithm->digest(), nullptr, key.get()) != 1)
        return false;
    // The padding mode comes first, because the salt length and MGF1 digest apply only to PSS. The
    // salt must be as long as the digest, 32 bytes for PS256.
    if (algorithm->pss
        && (ossl::EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1
            || ossl::EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) != 1
            || ossl::EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, algorithm->digest()) != 1))
        return false;
    // Compared with 1 because failure may be zero or negative, and a negative value would count as
    // true.
    return ossl::EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
                            reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()))
        == 1;
}

Json IdTokenValidator::validate(const QString& idToken, const Json& jwks, const QStringList& algorithms, const QString& issuer,
                                const QString& clientId)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    // split() keeps empty parts, so "a.b." yields three and is caught by the test on the last.
    if (parts.size() != 3 || parts.at(0).isEmpty() || parts.at(1).isEmpty() || parts.at(2).isEmpty())
        invalid();
    const Json header = decodeSegment(parts.at(0));
    const QString algorithm = json::text(header, "alg");
    // The token names its own algorithm, so the name must also be in the caller's list. "none" is
    // refused in any letter case, even if listed.
    if (algorithm.isEmpty() || algorithm.compare(u"none", Qt::CaseInsensitive) == 0 || !algorithms.contains(algorithm)
        || !algorithmOf(algorithm))
        invalid();

    QByteArray signature;
    try {
        signature = auth_detail::base64UrlDecode(parts.at(2).toLatin1());
    } catch (const std::exception&) {
        invalid();
    }
    // The signature covers the encoded text as received; decoding and re-encoding it could change
    // the bytes.
    const QByteArray input = parts.at(0).toLatin1() + '.' + parts.at(1).toLatin1();
    const std::optional<QString> kid = json::optText(header, "kid");
    bool verified = false;
    for (const Json& key : json::listAt(jwks, "keys")) {
        // With a "kid" in the header, keys with another one or none are skipped. Without it, each
        // key is tried until one verifies.
        if (kid && json::optText(key, "kid") != kid)
            continue;
        if (verifySignature(key, algorithm, input, signature)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        invalid();

    const Json claims = decodeSegment(parts.at(1));
    if (json::text(claims, "iss") != issuer || !audienceAccepts(claims, clientId))
        invalid();
    // A PC clock a little ahead of the server's, or behind it, still agrees
    // with the token within the leeway.
    const double now = double(Clock::nowUtc().toSecsSinceEpoch());
    const double leeway = double(kClockLeeway.count());
    const Json& expiry = json::at(claims, "exp");
    // "exp" is mandatory. With a leeway of 60 and an expiry of 1000, the token passes at 1059 and
    // is refused at 1060.
    if (!expiry.is_number() || now >= expiry.get<double>() + leeway)
        invalid();
    const Json& issuedAt = json::at(claims, "iat");
    // "iat" may be absent, but a value that isn't a number, or lies further ahead than the leeway,
    // is refused.
    if (!issuedAt.is_null() && (!issuedAt.is_number() || issuedAt.get<double>() > now + leeway))
        invalid();
    return claims;
}
