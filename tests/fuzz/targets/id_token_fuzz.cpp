// The ID-token checks: header and claims decoding, the key-set reader, the
// expiry and audience rules. A key made at start signs what the input
// gives, so that inputs reach the rules after the signature.
#include "fuzz_target.h"

#include "core/auth/id_token_validator.h"
#include "core/utils/exceptions.h"

#include <QDateTime>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

namespace {

// The issuer and client serve twice: completed() writes them into claims and validate() expects
// them, so a filled-in token meets both rules.
const QString kTokenIssuer = QStringLiteral("https://id.example.test/realms/tiskrel");
const QString kTokenClient = QStringLiteral("tiskrel");

// The parts of a JWT are base64url without padding.
QByteArray tokenBase64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Reads one public coordinate as exactly 32 bytes, the width a P-256 key has in a JWK.
// BN_bn2binpad pads on the left, so a coordinate with leading zero bytes keeps its length.
QByteArray coordinate(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    QByteArray out(32, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
    BN_free(bn);
    return out;
}

// The member order matters: jwk is initialised from key, so key has to be declared first.
struct SigningKey {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    Json jwk = {{"kty", "EC"}, {"kid", "fuzz-1"}, {"crv", "P-256"},
                {"x", tokenBase64(coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X)).toStdString()},
                {"y", tokenBase64(coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y)).toStdString()}};

    // The JWS signature (r || s) of input.
    QByteArray sign(const QByteArray& input) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
        size_t length = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.constData());
        // With no buffer this call only reports the largest size the signature can take. The
        // second call writes it and sets length to the real size, which may be smaller; that is
        // why the parser below is given length and not der.size().
        EVP_DigestSign(context, nullptr, &length, bytes, size_t(input.size()));
        QByteArray der(qsizetype(length), '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(der.data()), &length, bytes, size_t(input.size()));
        EVP_MD_CTX_free(context);
        // d2i_ECDSA_SIG moves the pointer it is given, so it gets a cursor of its own.
        const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &cursor, long(length));
        QByteArray raw(64, '\0');
        // OpenSSL signs in DER, whose integers vary in length, while JWS wants two fixed halves: r
        // fills bytes 0 to 31 and s bytes 32 to 63.
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(parsed);
        return raw;
    }
};

// The key is made on the first call and shared from then on, so the tokens signed here and the set
// from keySet() match. It differs from one process to the next.
const SigningKey& signingKey()
{
    static const SigningKey key;
    return key;
}

Json keySet() { return {{"keys", Json::array({signingKey().jwk})}}; }

// The claims a genuine token carries, as far as the input leaves them out.
Json completed(Json claims, uint8_t fill)
{
    // Claims that are not an object go through untouched, so the validator also meets a signed
    // array or number.
    if (!claims.is_object())
        return claims;
    // Times are set from the clock at each run, so a stored input does not expire with age.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if ((fill & 1) && !claims.contains("iss"))
        claims["iss"] = kTokenIssuer.toStdString();
    if ((fill & 2) && !claims.contains("aud"))
        claims["aud"] = kTokenClient.toStdString();
    if ((fill & 4) && !claims.contains("exp"))
        claims["exp"] = now + 300;
    if ((fill & 8) && !claims.contains("iat"))
        claims["iat"] = now;
    return claims;
}

// The signature covers the encoded text "header.claims", not the raw bytes, and is then appended
// as the third part.
QString signedToken(const QByteArray& header, const QByteArray& claims)
{
    const QByteArray input = tokenBase64(header) + '.' + tokenBase64(claims);
    return QString::fromLatin1(input + '.' + tokenBase64(signingKey().sign(input)));
}

} // namespace

TISKREL_FUZZ_TARGET(id_token)
{
    FuzzBytes input(data, size);
    const uint8_t mode = input.byte();
    const QStringList algorithms{QStringLiteral("ES256"), QStringLiteral("RS256"), QStringLiteral("PS256")};
    try {
        // The low two bits choose the path; in case 0 the others choose the claims to fill in.
        // Mode 20 gives case 0 and fill 5 (1 + 4), which adds a missing "iss" and "exp".
        switch (mode % 4) {
        case 0: {
            // A signed header and claims, as the input gives them or completed.
            const QByteArray header = input.bytesUntilZero();
            QByteArray claims = input.rest();
            // Claims that are not JSON are signed as they came, so the validator's own parsing is
            // reached behind a good signature.
            if (const auto parsed = json::tryParse(claims))
                claims = completed(*parsed, mode >> 2).dump().c_str();
            const Json checked = IdTokenValidator::validate(signedToken(header, claims), keySet(), algorithms,
                                                            kTokenIssuer, kTokenClient);
            fuzzCheck(checked.is_object(), "accepted claims are an object");
            break;
        }
        // All four claims are filled in on an empty object, so the key set is the only part the
        // input controls.
        case 1: {
            // A key set read from the input, against a genuine token.
            const Json claims = completed(Json::object(), 0xff);
            const QString token =
                signedToken(R"({"alg":"ES256","typ":"JWT","kid":"fuzz-1"})", QByteArray::fromStdString(claims.dump()));
            const auto jwks = json::tryParse(input.rest());
            if (jwks)
                IdTokenValidator::validate(token, *jwks, algorithms, kTokenIssuer, kTokenClient);
            break;
        }
        case 2: {
            // The token text itself.
            IdTokenValidator::validate(QString::fromUtf8(input.rest()), keySet(), algorithms, kTokenIssuer,
                                       kTokenClient);
            break;
        }
        default: {
            // The discovery document's algorithms and a signature check of any key.
            const auto document = json::tryParse(input.bytesUntilZero());
            if (document)
                (void)IdTokenValidator::announcedAlgorithms(*document);
            const auto jwk = json::tryParse(input.bytesUntilZero());
            const QString algorithm = input.text();
            // Each piece is taken in a statement of its own because C++ does not fix the order in
            // which arguments are evaluated; only rest() is left for the call.
            const QByteArray signed_ = input.bytesUntilZero();
            if (jwk)
                (void)IdTokenValidator::verifySignature(*jwk, algorithm, signed_, input.rest());
            break;
        }
        }
    } catch (const Exception&) {
    }
    return 0;
}
