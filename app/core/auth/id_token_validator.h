#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Checks an ID token against the identity server's published keys: the
// signature (RSA or EC, only with an algorithm the server announces, never
// "none"), then the issuer, the audience, the expiry and the issue time. Every problem
// throws AuthException "Jeton d’identité TiskrelID invalide.".
class IdTokenValidator {
public:
    // How far the clocks of this PC and of the identity server may disagree
    // on "exp" and "iat".
    static constexpr std::chrono::seconds kClockLeeway{120};

    // The algorithms a discovery document announces for ID tokens ("RS256"
    // when it names none).
    static QStringList announcedAlgorithms(const Json& discovery);

    // Returns the token's claims.
    static Json validate(const QString& idToken, const Json& jwks, const QStringList& algorithms, const QString& issuer,
                         const QString& clientId);

    // True when signature is a valid JWS signature of input by the key.
    static bool verifySignature(const Json& jwk, const QString& algorithm, const QByteArray& input,
                                const QByteArray& signature);

    static QString invalidMessage();
};
