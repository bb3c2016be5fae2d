// ID tokens forged with keys made here: the validator must accept only a
// genuine signature with an announced algorithm, our issuer and audience,
// and an expiry still ahead.
#include "core/auth/id_token_validator.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

namespace {

const QString kIssuer = QStringLiteral("https://id.example.test/realms/tiskrel");
const QString kClient = QStringLiteral("tiskrel");

// JWT parts and the numbers of a JWK share this form: the URL alphabet ('-' and '_' for '+' and
// '/') with no '=' at the end.
QByteArray b64(const QByteArray& bytes) { return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

// Reads one number of the key as big-endian bytes. With pad 0 the result is as short as the number
// allows; with a pad it is filled with zeros on the left to that width. EC coordinates need the
// pad: an x whose top byte is zero would come out as 31 bytes instead of 32.
QByteArray bnBytes(EVP_PKEY* key, const char* name, int pad = 0)
{
    // Must start null: OpenSSL then allocates the number itself, and BN_free below gives it back.
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    QByteArray out(pad ? pad : BN_num_bytes(bn), '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
    BN_free(bn);
    return out;
}

// A signing key with its public JWK.
struct TestKey {
    // Owned by hand: there is no destructor, copies share the pointer, and whoever made the key
    // calls EVP_PKEY_free once.
    EVP_PKEY* key = nullptr;
    Json jwk;
    // Tells sign() to turn the DER signature into the raw form.
    bool ec = false;

    static TestKey rsa(const char* kid)
    {
        TestKey k;
        // The call is variadic and reads the bit count as size_t, so the cast must stay: a plain
        // int would have the wrong type.
        k.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
        // No "alg" here, so this one key can serve both the RS256 and the PS256 tokens.
        k.jwk = {{"kty", "RSA"}, {"kid", kid}, {"use", "sig"}, {"n", b64(bnBytes(k.key, OSSL_PKEY_PARAM_RSA_N)).toStdString()},
                 {"e", b64(bnBytes(k.key, OSSL_PKEY_PARAM_RSA_E)).toStdString()}};
        return k;
    }
    static TestKey p256(const char* kid)
    {
        TestKey k;
        k.ec = true;
        k.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        k.jwk = {{"kty", "EC"}, {"kid", kid}, {"crv", "P-256"},
                 {"x", b64(bnBytes(k.key, OSSL_PKEY_PARAM_EC_PUB_X, 32)).toStdString()},
                 {"y", b64(bnBytes(k.key, OSSL_PKEY_PARAM_EC_PUB_Y, 32)).toStdString()}};
        return k;
    }

    // Signs with SHA-256 and returns the bytes a JWT carries: RSA signatures as they come, EC ones
    // as 64 raw bytes. pss is for RSA keys only.
    QByteArray sign(const QByteArray& input, bool pss = false) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_PKEY_CTX* keyContext = nullptr;
        // keyContext belongs to context and goes with it, so it is never freed on its own.
        EVP_DigestSignInit(context, &keyContext, EVP_sha256(), nullptr, key);
        if (pss) {
            EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING);
            // PS256 wants a salt as long as the digest, 32 bytes for SHA-256.
            EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST);
        }
        size_t length = 0;
        // The call without a buffer only asks for the largest possible length. A DER signature of
        // P-256 is often a little shorter than that, hence the resize after the real call.
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.constData()), size_t(input.size()));
        signature.resize(qsizetype(length));
        EVP_MD_CTX_free(context);
        if (!ec)
            return signature;
        // DER to r || s.
        const auto* der = reinterpret_cast<const unsigned char*>(signature.constData());
        // The parser moves the pointer it is given, so it gets the local der.
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, long(signature.size()));
        // 32 bytes each for r and s. Both are padded on the left, since DER drops leading zeros
        // and the halves must keep their places.
        QByteArray raw(64, '\0');
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        ECDSA_SIG_free(parsed);
        return raw;
    }
};

class IdTokenValidatorTest : public ::testing::Test {
protected:
    // The keys are made once and shared by the tests, because generating RSA keys is slow. The
    // tests must leave them unchanged.
    static void SetUpTestSuite()
    {
        rsaKey = new TestKey(TestKey::rsa("rsa-1"));
        otherRsa = new TestKey(TestKey::rsa("rsa-1")); // same kid, another key
        ecKey = new TestKey(TestKey::p256("ec-1"));
    }
    static void TearDownTestSuite()
    {
        for (TestKey* k : {rsaKey, otherRsa, ecKey}) {
            // Deleting a TestKey does not release its OpenSSL key, so that goes first.
            EVP_PKEY_free(k->key);
            delete k;
        }
    }
    // With the clock held at now, offsets of a single second around the leeway give the same
    // result on each run.
    void SetUp() override { Clock::setForTesting(now); }
    void TearDown() override { Clock::setForTesting(std::nullopt); }

    // A payload that passes as it stands: it expires in 300 seconds and was issued this very
    // second. Tests change or erase one claim at a time, so a refusal can be put down to that
    // claim.
    Json claims() const
    {
        return {{"iss", kIssuer.toStdString()}, {"sub", "u1"}, {"aud", "tiskrel"}, {"exp", now.toSecsSinceEpoch() + 300},
                {"iat", now.toSecsSinceEpoch()}, {"nonce", "n"}};
    }
    // alg is only written into the header; the real signature follows from the key and pss. The
    // two can therefore disagree on purpose, and a genuine PS256 token needs pss set to true.
    // Without kid, the header names the key's own.
    static QString token(const TestKey& key, const char* alg, const Json& payload, bool pss = false, const char* kid = nullptr)
    {
        Json header = {{"alg", alg}, {"typ", "JWT"}, {"kid", kid ? kid : key.jwk.at("kid").get<std::string>()}};
        // The signature covers the encoded text, dot included, not the JSON behind it.
        const QByteArray input = b64(QByteArray::fromStdString(header.dump())) + '.' + b64(QByteArray::fromStdString(payload.dump()));
        return QString::fromLatin1(input + '.' + b64(key.sign(input, pss)));
    }
    // otherRsa is left out on purpose: its kid "rsa-1" leads to the key of rsaKey, against which
    // its signatures must fail.
    Json jwks() const { return {{"keys", Json::array({rsaKey->jwk, ecKey->jwk})}}; }
    Json check(const QString& idToken, QStringList algorithms = {QStringLiteral("RS256"), QStringLiteral("PS256"), QStringLiteral("ES256")}) const
    {
        return IdTokenValidator::validate(idToken, jwks(), algorithms, kIssuer, kClient);
    }

    const QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    static TestKey* rsaKey;
    static TestKey* otherRsa;
    static TestKey* ecKey;
};

TestKey* IdTokenValidatorTest::rsaKey = nullptr;
TestKey* IdTokenValidatorTest::otherRsa = nullptr;
TestKey* IdTokenValidatorTest::ecKey = nullptr;

} // namespace

TEST_F(IdTokenValidatorTest, GenuineTokensPass)
{
    EXPECT_EQ(check(token(*rsaKey, "RS256", claims())).at("sub"), "u1");
    EXPECT_EQ(check(token(*rsaKey, "PS256", claims(), true)).at("sub"), "u1");
    EXPECT_EQ(check(token(*ecKey, "ES256", claims())).at("sub"), "u1");
    Json listed = claims();
    // Two plain strings in braces make a JSON array, not an object. With several audiences the
    // token also needs an azp that names our client.
    listed["aud"] = {"tiskrel", "account"};
    listed["azp"] = "tiskrel";
    EXPECT_EQ(check(token(*rsaKey, "RS256", listed)).at("sub"), "u1");
}

TEST_F(IdTokenValidatorTest, ForgedOrForeignTokensAreRefused)
{
    // Genuine claims with a single one replaced or added.
    const auto with = [this](const char* key, Json value) {
        Json c = claims();
        c[key] = std::move(value);
        return c;
    };
    Json noExpiry = claims();
    noExpiry.erase("exp");
    Json severalWithoutAzp = with("aud", {"tiskrel", "account"});
    const QString genuine = token(*rsaKey, "RS256", claims());
    const QStringList parts = genuine.split(QLatin1Char('.'));
    // Header and signature stay those of the genuine token; only the middle part is new.
    const QString tamperedPayload = parts[0] + QLatin1Char('.')
        + QString::fromLatin1(b64(QByteArray::fromStdString(with("sub", "admin").dump()))) + QLatin1Char('.') + parts[2];
    // The final dot keeps three parts, the last one empty, so the token does not fail merely for
    // its number of parts.
    const QString unsignedToken = QString::fromLatin1(b64(R"({"alg":"none"})")) + QLatin1Char('.') + parts[1] + QLatin1Char('.');
    const QString noneWithSignature = QString::fromLatin1(b64(R"({"alg":"none","kid":"rsa-1"})")) + QLatin1Char('.') + parts[1]
        + QLatin1Char('.') + parts[2];

    // Each entry is a label for the failure message and a token to refuse. The time cases sit on
    // the edges of the 120 second leeway: an expiry exactly 120 seconds ago is already refused,
    // while 119 still passes in the next test; an issue time 121 seconds ahead is refused, while
    // 120 passes.
    const QList<std::pair<const char*, QString>> cases = {
        {"signed by another key", token(*otherRsa, "RS256", claims())},
        {"payload changed after signing", tamperedPayload},
        {"another audience", token(*rsaKey, "RS256", with("aud", "autre-client"))},
        {"several audiences, no azp", token(*rsaKey, "RS256", severalWithoutAzp)},
        {"azp of another client", token(*rsaKey, "RS256", with("azp", "autre-client"))},
        {"expired for the leeway", token(*rsaKey, "RS256", with("exp", now.toSecsSinceEpoch() - 120))},
        {"expired long ago", token(*rsaKey, "RS256", with("exp", now.toSecsSinceEpoch() - 3600))},
        {"no expiry", token(*rsaKey, "RS256", noExpiry)},
        {"issued beyond the leeway ahead", token(*rsaKey, "RS256", with("iat", now.toSecsSinceEpoch() + 121))},
        {"issue time not a number", token(*rsaKey, "RS256", with("iat", "maintenant"))},
        {"another issuer", token(*rsaKey, "RS256", with("iss", "https://evil.example.test/realms/tiskrel"))},
        {"alg none unsigned", unsignedToken},
        {"alg none with a signature", noneWithSignature},
        {"EC key named as RSA", token(*ecKey, "RS256", claims())},
        {"unknown kid", token(*rsaKey, "RS256", claims(), false, "inconnu")},
        {"two parts", parts[0] + QLatin1Char('.') + parts[1]},
        {"garbage", QStringLiteral("a.b.c")},
        {"empty", QString()},
    };
    for (const auto& [name, idToken] : cases) {
        // Caught by hand, not with EXPECT_THROW, to compare the message too: it must be the same
        // whatever the cause. An accepted token is recorded and the loop goes on to the other
        // cases.
        try {
            check(idToken);
            ADD_FAILURE() << name << " was accepted";
        } catch (const AuthException& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Jeton d’identité TiskrelID invalide.")) << name;
        }
    }
}

TEST_F(IdTokenValidatorTest, ClocksApartByLessThanTheLeewayAgree)
{
    // The offsets below are worked out from this value; change them together.
    EXPECT_EQ(IdTokenValidator::kClockLeeway, std::chrono::seconds(120));
    // Both arguments are seconds relative to now, negative for the past: at(-119, -419) expired
    // 119 seconds ago and was issued 300 seconds before that.
    const auto at = [this](qint64 expiresIn, qint64 issuedIn) {
        Json c = claims();
        c["exp"] = now.toSecsSinceEpoch() + expiresIn;
        c["iat"] = now.toSecsSinceEpoch() + issuedIn;
        return token(*rsaKey, "RS256", c);
    };
    // This PC's clock runs ahead: the token has just expired by it.
    EXPECT_EQ(check(at(-1, -301)).at("sub"), "u1");
    EXPECT_EQ(check(at(-119, -419)).at("sub"), "u1");
    // It runs behind: the token seems issued in the future.
    EXPECT_EQ(check(at(420, 120)).at("sub"), "u1");
    // No issue time is no problem.
    Json noIssue = claims();
    noIssue.erase("iat");
    EXPECT_EQ(check(token(*rsaKey, "RS256", noIssue)).at("sub"), "u1");
}

TEST_F(IdTokenValidatorTest, OnlyAnnouncedAlgorithmsAreUsed)
{
    // Both tokens are genuine and pass under the default list; only the shorter list makes them
    // fail.
    EXPECT_THROW(check(token(*ecKey, "ES256", claims()), {QStringLiteral("RS256")}), AuthException);
    EXPECT_THROW(check(token(*rsaKey, "PS256", claims(), true), {QStringLiteral("RS256")}), AuthException);
    // Without the metadata field the answer is RS256 alone. With it the list comes back as
    // announced, "none" included, so it is validate() that has to refuse "none".
    EXPECT_EQ(IdTokenValidator::announcedAlgorithms(Json::object()), QStringList{QStringLiteral("RS256")});
    EXPECT_EQ(IdTokenValidator::announcedAlgorithms(Json::parse(R"({"id_token_signing_alg_values_supported":["ES256","none"]})")),
              QStringList({QStringLiteral("ES256"), QStringLiteral("none")}));
    // Even announced, "none" is never accepted.
    const QStringList parts = token(*rsaKey, "RS256", claims()).split(QLatin1Char('.'));
    // The ".x" gives a signature part that is not empty, unlike the unsigned token of the forged
    // cases.
    const QString unsignedToken = QString::fromLatin1(b64(R"({"alg":"none"})")) + QLatin1Char('.') + parts[1] + QStringLiteral(".x");
    EXPECT_THROW(check(unsignedToken, {QStringLiteral("none"), QStringLiteral("RS256")}), AuthException);
}

TEST_F(IdTokenValidatorTest, ShortRsaKeysAreRefused)
{
    // The signature is genuine and the kid is in the key set, so the 1024 bit length is what sets
    // this token apart. ec stays false, as sign() expects for RSA.
    TestKey weak;
    weak.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(1024));
    weak.jwk = {{"kty", "RSA"}, {"kid", "weak"}, {"n", b64(bnBytes(weak.key, OSSL_PKEY_PARAM_RSA_N)).toStdString()},
                {"e", b64(bnBytes(weak.key, OSSL_PKEY_PARAM_RSA_E)).toStdString()}};
    const QString idToken = token(weak, "RS256", claims());
    EXPECT_THROW(IdTokenValidator::validate(idToken, Json{{"keys", Json::array({weak.jwk})}}, {QStringLiteral("RS256")}, kIssuer, kClient),
                 AuthException);
    EVP_PKEY_free(weak.key);
}
