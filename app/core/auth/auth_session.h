#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The identity of the signed-in user, read from the ID token.
struct AuthenticatedUser {
    QString keycloakId;
    QString login;
    std::optional<QString> email;
    std::optional<QString> nom;
    std::optional<QString> prenom;
    std::optional<qint64> idUtilisateur;

    Json toJson() const;
    // Throws FormatException when map is not an object.
    static AuthenticatedUser fromJson(const Json& map);
    static AuthenticatedUser fromClaims(const Json& claims);

    bool operator==(const AuthenticatedUser&) const = default;
};

// The user as screens show them.
struct ConnectedUser {
    QString login;
    std::optional<QString> nom;
    std::optional<QString> prenom;

    QString displayName() const;

    bool operator==(const ConnectedUser&) const = default;
};

// A token set of the identity server with its user.
struct AuthSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;
    std::optional<QDateTime> expiresAt; // none: never counts as expired
    AuthenticatedUser user;

    bool canRefresh() const { return refreshToken && !refreshToken->isEmpty(); }
    // A token counts as expired one minute before its real end.
    bool isExpired() const;

    Json toJson() const;
    // Throws FormatException when "user" holds something other than an object or null.
    static AuthSession fromJson(const Json& map);
    // The claims of a JSON Web Token, unverified; an empty object when the
    // token is not made of three parts with a JSON object in the middle.
    static Json decodeJwtClaims(const QString& token);

    bool operator==(const AuthSession&) const = default;
};

namespace auth_detail {
// ISO-8601 text: UTC values with "Z", local ones without a zone.
QString isoText(const QDateTime& value);
// Dates with "Z", an offset or no zone (local time); none when unparsable.
std::optional<QDateTime> parseIso(const QString& text);
QByteArray base64UrlDecode(const QByteArray& text);
} // namespace auth_detail
