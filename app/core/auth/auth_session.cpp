/*
 * Keeps a signed-in session as JSON between runs of its use and reads the user's identity out of
 * ID token claims. AuthSession nests its user under "user", and both write absent optional values
 * as null, so that fromJson() gives them back as none. Dates go through isoText() and parseIso(),
 * which keep the difference between UTC and local time. decodeJwtClaims() only opens the token's
 * middle part, and fromClaims() turns those claims into a user; neither checks a signature.
 */
#include "core/auth/auth_session.h"

#include "core/utils/clock.h"
#include "core/utils/exceptions.h"

namespace {

Json optionalText(const std::optional<QString>& value) { return value ? Json(json::str(*value)) : Json(); }

// The first of keys that gives an integer.
std::optional<qint64> firstInteger(const Json& claims, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (auto value = json::optInt(claims, key))
            return value;
    return std::nullopt;
}

} // namespace

namespace auth_detail {

// A date with its own offset is converted to UTC before it is written: 14:00 at +02:00 becomes
// 12:00:00.000Z.
QString isoText(const QDateTime& value)
{
    if (value.timeSpec() == Qt::LocalTime)
        return value.toString(Qt::ISODateWithMs);
    return value.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> parseIso(const QString& raw)
{
    QString text = raw.trimmed();
    // Index 10 is the character after yyyy-MM-dd, so "2024-05-01 10:00:00" is read like
    // "2024-05-01T10:00:00".
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QByteArray base64UrlDecode(const QByteArray& text)
{
    QByteArray padded = text;
    // Tokens carry base64url without its padding: 43 characters get one "=", 44 get none.
    while (padded.size() % 4 != 0)
        padded.append('=');
    auto result = QByteArray::fromBase64Encoding(padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw FormatException(QStringLiteral("base64url invalide"));
    return *result;
}

} // namespace auth_detail

Json AuthenticatedUser::toJson() const
{
    Json out = Json::object();
    out["keycloak_id"] = json::str(keycloakId);
    out["login"] = json::str(login);
    out["email"] = optionalText(email);
    out["nom"] = optionalText(nom);
    out["prenom"] = optionalText(prenom);
    out["id_utilisateur"] = idUtilisateur ? Json(*idUtilisateur) : Json();
    return out;
}

AuthenticatedUser AuthenticatedUser::fromJson(const Json& map)
{
    if (!map.is_object())
        throw FormatException(QStringLiteral("utilisateur invalide"));
    AuthenticatedUser user;
    user.keycloakId = json::text(map, "keycloak_id");
    user.login = json::text(map, "login");
    user.email = json::optText(map, "email");
    user.nom = json::optText(map, "nom");
    user.prenom = json::optText(map, "prenom");
    user.idUtilisateur = json::optInt(map, "id_utilisateur");
    return user;
}

AuthenticatedUser AuthenticatedUser::fromClaims(const Json& claims)
{
    AuthenticatedUser user;
    user.email = json::optText(claims, "email");
    // The login falls back from the user name to the full name, then to the email, and is empty
    // when all three are absent.
    if (auto login = json::optText(claims, "preferred_username"))
        user.login = *login;
    else if (auto name = json::optText(claims, "name"))
        user.login = *name;
    else
        user.login = user.email.value_or(QString());
    user.keycloakId = json::text(claims, "sub");
    user.nom = json::optText(claims, "family_name");
    user.prenom = json::optText(claims, "given_name");
    // A key whose value is not an integer is passed over for the next one.
    user.idUtilisateur = firstInteger(claims, {"app_user_id", "id_utilisateur", "idUtilisateur"});
    return user;
}

QString ConnectedUser::displayName() const
{
    // Trimming covers a missing half: " Durand" becomes "Durand", and a lone space becomes empty,
    // which gives the login.
    const QString name = (prenom.value_or(QString()) + QLatin1Char(' ') + nom.value_or(QString())).trimmed();
    return name.isEmpty() ? login : name;
}

bool AuthSession::isExpired() const
{
    if (!expiresAt)
        return false;
    // With an end at 12:00:00, the token counts as expired once 11:59:00 has passed.
    return Clock::nowUtc() > expiresAt->toUTC().addSecs(-60);
}

Json AuthSession::toJson() const
{
    Json out = Json::object();
    out["access_token"] = json::str(accessToken);
    out["refresh_token"] = optionalText(refreshToken);
    out["id_token"] = optionalText(idToken);
    out["expires_at"] = expiresAt ? Json(json::str(auth_detail::isoText(*expiresAt))) : Json();
    out["user"] = user.toJson();
    return out;
}

AuthSession AuthSession::fromJson(const Json& map)
{
    AuthSession session;
    session.accessToken = json::text(map, "access_token");
    session.refreshToken = json::optText(map, "refresh_token");
    session.idToken = json::optText(map, "id_token");
    // A date that cannot be parsed leaves expiresAt at none, like a missing one.
    if (auto text = json::optText(map, "expires_at"))
        session.expiresAt = auth_detail::parseIso(*text);
    // A null user is read as an empty object, since AuthenticatedUser::fromJson() throws on
    // anything else that is not one.
    const Json& user = json::at(map, "user");
    session.user = AuthenticatedUser::fromJson(user.is_null() ? Json::object() : user);
    return session;
}

Json AuthSession::decodeJwtClaims(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    // split() keeps empty parts, so "a..c" also has three and needs the second test.
    if (parts.size() != 3 || parts.at(1).isEmpty())
        return Json::object();
    // A payload that is not base64url makes the decoder throw; it ends as the same empty object as
    // bad JSON.
    try {
        const QByteArray payload = auth_detail::base64UrlDecode(parts.at(1).toLatin1());
        auto value = json::tryParse(payload);
        if (value && value->is_object())
            return *value;
    } catch (const std::exception&) {
    }
    return Json::object();
}
