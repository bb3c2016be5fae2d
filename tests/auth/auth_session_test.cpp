/*
 * Checks the sign-in data path piece by piece: token claims become a user, a session turns into
 * JSON and back, and the store saves that JSON and reads it again. The remaining tests cover the
 * random values and challenge of the sign-in request and the parsing of the redirect's query. Each
 * test builds its own data. The store tests work against the in-memory storage of FakePlugins and
 * wait for each asynchronous call before checking its effect. The expiry test replaces the
 * process-wide clock, which must be put back before another test reads the time.
 */
#include "core/auth/auth_session.h"
#include "core/auth/desktop_keycloak_auth_service.h"
#include "core/auth/loopback_listener.h"
#include "core/auth/secure_auth_store.h"
#include "core/utils/clock.h"
#include "core/utils/exceptions.h"
#include "host/stored_session_keys.h"
#include "support/fake_plugins.h"
#include "support/widget_kit.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds a three-part token around any payload bytes, including ones that are not JSON, so that
// malformed claims can be tested. The header and signature are fixed text; nothing is signed, so
// this only suits code that decodes without verifying.
QString jwt(const QByteArray& payload)
{
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"RS256"})") + QLatin1Char('.') + part(payload) + QStringLiteral(".c2ln");
}

// Holds the global test clock at one instant for the length of a scope. The destructor removes the
// override even when a fatal assertion leaves the test early, so later tests don't inherit the
// frozen time.
struct ClockFixed {
    explicit ClockFixed(QDateTime now) { Clock::setForTesting(now); }
    ~ClockFixed() { Clock::setForTesting(std::nullopt); }
};

} // namespace

TEST(AuthSession, JsonRoundTripKeepsKeyOrderAndWritesUtc)
{
    AuthSession session;
    session.accessToken = QStringLiteral("a");
    session.refreshToken = QStringLiteral("r");
    session.expiresAt = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    session.user.keycloakId = QStringLiteral("k");
    session.user.login = QStringLiteral("l");
    session.user.nom = QStringLiteral("Dupont");
    session.user.idUtilisateur = 12;
    // The comparison is on the dumped text, so key order counts as well as content. Unset
    // optionals are written as null rather than left out, and the 10 ms of the expiry become
    // ".010".
    const Json json = session.toJson();
    EXPECT_EQ(json.dump(), R"({"access_token":"a","refresh_token":"r","id_token":null,"expires_at":"2030-05-06T07:08:09.010Z",)"
                           R"("user":{"keycloak_id":"k","login":"l","email":null,"nom":"Dupont","prenom":null,"id_utilisateur":12}})");
    EXPECT_EQ(AuthSession::fromJson(json), session);
}

TEST(AuthSession, ReadsExpiryInEveryForm)
{
    const auto expiry = [](const char* text) { return AuthSession::fromJson(Json{{"expires_at", text}}).expiresAt; };
    EXPECT_EQ(expiry("2030-05-06T07:08:09.010Z"), QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    // The offset is applied, not dropped: 09:08:09 at +02:00 is 07:08:09 UTC.
    EXPECT_EQ(expiry("2030-05-06T09:08:09+02:00")->toUTC(), QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9), Qt::UTC));
    // Without a zone: local time.
    EXPECT_EQ(expiry("2030-05-06T07:08:09.123456"), QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 123), Qt::LocalTime));
    // Unreadable text gives an empty expiry instead of an exception, the same result as an
    // explicit null.
    EXPECT_FALSE(expiry("demain").has_value());
    EXPECT_FALSE(AuthSession::fromJson(Json{{"expires_at", nullptr}}).expiresAt.has_value());
}

TEST(AuthSession, FromJsonCoercions)
{
    // Scalars of the wrong type are converted: the number 42 becomes the text "42", and the text
    // "12" becomes the id 12. A null login reads as an empty string because that field is not
    // optional, while the absent refresh token stays unset. A user that is not an object is
    // refused with an exception.
    const AuthSession session = AuthSession::fromJson(Json::parse(R"({"access_token":42,"user":{"login":null,"id_utilisateur":"12"}})"));
    EXPECT_EQ(session.accessToken, QStringLiteral("42"));
    EXPECT_FALSE(session.refreshToken.has_value());
    EXPECT_EQ(session.user.login, QString());
    EXPECT_EQ(session.user.idUtilisateur, std::optional<qint64>(12));
    EXPECT_EQ(AuthSession::fromJson(Json::object()).accessToken, QString());
    EXPECT_THROW(AuthSession::fromJson(Json::parse(R"({"user":"x"})")), FormatException);
}

TEST(AuthSession, ExpiresOneMinuteEarly)
{
    const QDateTime now(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    ClockFixed fixed(now);
    AuthSession session;
    // Without an expiry date a session doesn't count as expired.
    EXPECT_FALSE(session.isExpired());
    // The margin makes a token with 59 seconds left already expired, while one with 61 seconds
    // left is still usable.
    session.expiresAt = now.addSecs(59);
    EXPECT_TRUE(session.isExpired());
    session.expiresAt = now.addSecs(61);
    EXPECT_FALSE(session.isExpired());
    // The same instant expressed in local time must give the same answer, so the comparison may
    // not depend on the zone the date carries.
    session.expiresAt = now.addSecs(61).toLocalTime();
    EXPECT_FALSE(session.isExpired());
    EXPECT_FALSE(session.canRefresh());
    // A refresh token that is present but empty is as useless as a missing one.
    session.refreshToken = QString();
    EXPECT_FALSE(session.canRefresh());
    session.refreshToken = QStringLiteral("r");
    EXPECT_TRUE(session.canRefresh());
}

TEST(AuthenticatedUser, IdUtilisateurForms)
{
    // Fractions are cut, not rounded: 12.9 gives 12, not 13.
    for (const char* text : {R"({"id_utilisateur":12})", R"({"id_utilisateur":"12"})", R"({"id_utilisateur":12.0})", R"({"id_utilisateur":12.9})"})
        EXPECT_EQ(AuthenticatedUser::fromJson(Json::parse(text)).idUtilisateur, std::optional<qint64>(12)) << text;
    EXPECT_FALSE(AuthenticatedUser::fromJson(Json::parse(R"({"id_utilisateur":"douze"})")).idUtilisateur.has_value());
}

TEST(AuthenticatedUser, FromClaims)
{
    // Both id claims are present, and id_utilisateur wins over app_user_id. The login comes from
    // preferred_username, then name, then email, and ends as an empty string; the calls below
    // remove the claims one after another to show each fallback.
    const AuthenticatedUser full = AuthenticatedUser::fromClaims(Json::parse(
        R"({"sub":"s","preferred_username":"md","name":"Marie D","email":"m@x","family_name":"Dupont","given_name":"Marie","id_utilisateur":"7","app_user_id":"x"})"));
    EXPECT_EQ(full.keycloakId, QStringLiteral("s"));
    EXPECT_EQ(full.login, QStringLiteral("md"));
    EXPECT_EQ(full.nom, std::optional<QString>(QStringLiteral("Dupont")));
    EXPECT_EQ(full.prenom, std::optional<QString>(QStringLiteral("Marie")));
    EXPECT_EQ(full.idUtilisateur, std::optional<qint64>(7));
    EXPECT_EQ(AuthenticatedUser::fromClaims(Json::parse(R"({"name":"Marie D","email":"m@x"})")).login, QStringLiteral("Marie D"));
    EXPECT_EQ(AuthenticatedUser::fromClaims(Json::parse(R"({"email":"m@x"})")).login, QStringLiteral("m@x"));
    EXPECT_EQ(AuthenticatedUser::fromClaims(Json::object()).login, QString());
}

TEST(ConnectedUser, DisplayName)
{
    EXPECT_EQ((ConnectedUser{QStringLiteral("md"), std::nullopt, std::nullopt}).displayName(), QStringLiteral("md"));
    EXPECT_EQ((ConnectedUser{QStringLiteral("md"), std::nullopt, QStringLiteral("Marie")}).displayName(), QStringLiteral("Marie"));
    EXPECT_EQ((ConnectedUser{QStringLiteral("md"), QStringLiteral("Dupont"), QStringLiteral("Marie")}).displayName(),
              QStringLiteral("Marie Dupont"));
    // A nom holding only a space and an empty prenom count as absent, so the login is shown rather
    // than a blank name.
    EXPECT_EQ((ConnectedUser{QStringLiteral("md"), QStringLiteral(" "), QString()}).displayName(), QStringLiteral("md"));
}

TEST(AuthSession, DecodeJwtClaims)
{
    // This payload is 17 bytes, which encode to 23 characters once the trailing "=" is dropped, so
    // decoding must accept a length that is not a multiple of four.
    EXPECT_EQ(AuthSession::decodeJwtClaims(jwt(R"({"sub":"s","n":1})")), Json::parse(R"({"sub":"s","n":1})"));
    // Padding is added where missing.
    EXPECT_EQ(AuthSession::decodeJwtClaims(jwt(R"({"sub":"ab"})")).at("sub"), "ab");
    const QString token = jwt(R"({"sub":"s"})");
    const QStringList parts = token.split(QLatin1Char('.'));
    // In order: two parts, four parts, an empty payload, characters outside the alphabet, JSON
    // that is not an object, text that is not JSON, and invalid UTF-8. All give an empty object,
    // so callers can look up claims without catching anything.
    for (const QString& bad : {parts[0] + "." + parts[1], token + ".x", parts[0] + "..sig", QStringLiteral("a.!!!.c"),
                               jwt("[1,2]"), jwt("not json"), jwt("\xff\xfe")})
        EXPECT_EQ(AuthSession::decodeJwtClaims(bad), Json::object()) << bad.toStdString();
}

// The program reads these entries ahead at start: the same keys, in the order the session reads them.
TEST(SecureAuthStore, TheProgramReadsItsKeysAhead)
{
    EXPECT_EQ(host::storedSessionKeys(), (QStringList{QString::fromLatin1(SecureAuthStore::kSessionKey),
                                                      QString::fromLatin1(SecureAuthStore::kCompanyKey)}));
}

TEST(SecureAuthStore, BadStoredDataReadsAsNone)
{
    FakePlugins plugins;
    SecureAuthStore store;
    const QString key = QString::fromLatin1(SecureAuthStore::kSessionKey);
    // The last three texts are valid JSON objects but lack the access token, lack the user, or
    // hold a user of the wrong type. Reading reports no session yet sets present, which lets a
    // caller tell damaged data from an entry that doesn't exist.
    for (const char* text : {"", "pas du json", "[1,2]", R"({"user":{"keycloak_id":"k"}})", R"({"access_token":"a"})",
                             R"({"access_token":"a","user":"x"})"}) {
        plugins.storage.insert(key, QString::fromUtf8(text));
        const StoredAuth read = kit::await(store.read());
        EXPECT_FALSE(read.session.has_value()) << text;
        EXPECT_TRUE(read.present) << text;
        EXPECT_TRUE(plugins.storage.contains(key)) << "reading never deletes";
    }
    plugins.storage.insert(key, QStringLiteral(R"({"access_token":"a","user":{"keycloak_id":"k"}})"));
    EXPECT_EQ(kit::await(store.read()).session->accessToken, QStringLiteral("a"));
    plugins.storage.remove(key);
    EXPECT_FALSE(kit::await(store.read()).present);
}

TEST(SecureAuthStore, WritesClearsAndKeepsTheCompanyApart)
{
    FakePlugins plugins;
    SecureAuthStore store;
    AuthSession session;
    session.accessToken = QStringLiteral("a");
    session.user.keycloakId = QStringLiteral("k");
    kit::await(store.write(session));
    kit::await(store.writeCompany(QStringLiteral("acme")));
    EXPECT_EQ(kit::await(store.read()).session, std::optional<AuthSession>(session));
    // clear() removes the session entry and leaves the company; deleteValue() then removes the
    // company too, which is why the storage ends up empty.
    kit::await(store.clear());
    EXPECT_FALSE(kit::await(store.read()).present);
    EXPECT_EQ(plugins.storage.value(QStringLiteral("active_vortan_company_slug")), QStringLiteral("acme"));
    kit::await(store.deleteValue());
    EXPECT_TRUE(plugins.storage.isEmpty());
    // A storage failure must surface as an exception: reported as an absent entry, it would look
    // like a user who never signed in.
    plugins.failStorage = true;
    EXPECT_ANY_THROW(kit::await(store.read()));
}

TEST(DesktopKeycloakAuthService, RandomValuesAndCodeChallenge)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(DesktopKeycloakAuthService::_codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QRegularExpression alphanumeric(QStringLiteral("^[0-9a-zA-Z]{50}$"));
    EXPECT_TRUE(alphanumeric.match(DesktopKeycloakAuthService::_randomChars(50)).hasMatch());
    EXPECT_NE(DesktopKeycloakAuthService::_randomChars(50), DesktopKeycloakAuthService::_randomChars(50));
    // 43 characters is what 32 bytes take in unpadded base64url: ten groups of three bytes give
    // 40, and the last two bytes give 3.
    const QString random = DesktopKeycloakAuthService::_random();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(random).hasMatch()) << random.toStdString();
}

TEST(LoopbackListener, QueryParameters)
{
    // Percent escapes are decoded and "+" becomes a space. The last two names are checked with
    // contains() because value() would return an empty string for a missing name as well.
    const auto parsed = LoopbackListener::parseQuery("code=a%2Fb&state=x+y&iss=https%3A%2F%2Fid&empty=&flag");
    EXPECT_EQ(parsed.value(QStringLiteral("code")), QStringLiteral("a/b"));
    EXPECT_EQ(parsed.value(QStringLiteral("state")), QStringLiteral("x y"));
    EXPECT_EQ(parsed.value(QStringLiteral("iss")), QStringLiteral("https://id"));
    EXPECT_TRUE(parsed.contains(QStringLiteral("empty")));
    EXPECT_TRUE(parsed.contains(QStringLiteral("flag")));
}
