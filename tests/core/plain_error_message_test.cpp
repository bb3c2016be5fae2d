#include "core/http/plain_error_message.h"

#include <gtest/gtest.h>

struct ErrorCase {
    const char* name;
    int status;
    QByteArray body;
    QString expected;
};

TEST(PlainErrorMessage, TableOfAnswers)
{
    // The backend's own French sentences, 240 and 241 characters long.
    const QString long240 = QStringLiteral("Le stock est insuffisant. ").repeated(10).left(239) + QLatin1Char('.');
    const QString long241 = QStringLiteral("Période close. ").repeated(17).left(240) + QLatin1Char('.');
    const QList<ErrorCase> cases = {
        {"message trimmed", 422, R"({"message": "  Nom requis  "})", QStringLiteral("Nom requis")},
        {"numeric message", 400, R"({"message": 42})", QStringLiteral("42")},
        // JSON without a message is data: its status speaks, never "null" or braces.
        {"null message", 400, R"({"message": null})", QStringLiteral("Réponse inattendue du serveur (erreur 400).")},
        {"blank message", 502, R"({"message": "  "})", QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard.")},
        {"json without message", 409, R"({"error":"conflict"})", QStringLiteral("Réponse inattendue du serveur (erreur 409).")},
        {"json list", 400, R"(["a"])", QStringLiteral("Réponse inattendue du serveur (erreur 400).")},
        {"json null", 500, "null", QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard.")},
        {"html 502", 502, "<html><body>Bad gateway</body></html>",
         QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard.")},
        {"html inside text", 500, "Error: <HTML>oops", QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard.")},
        {"html after blanks", 502, "\n  <!DOCTYPE html><html><body>Bad gateway</body></html>",
         QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard.")},
        {"empty 401", 401, "", QStringLiteral("Session expirée : reconnectez-vous.")},
        {"empty 403", 403, "  ", QStringLiteral("Accès refusé.")},
        {"empty 404", 404, "",
         QStringLiteral("Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.")},
        {"empty 413", 413, "", QStringLiteral("Fichier ou contenu trop volumineux.")},
        {"empty 429", 429, "", QStringLiteral("Trop de requêtes : réessayez dans un instant.")},
        {"empty 422", 422, "", QStringLiteral("Réponse inattendue du serveur (erreur 422).")},
        {"240 characters whole", 400, long240.toUtf8(), long240},
        {"241 characters cut", 400, long241.toUtf8(), long241.left(240) + QChar(0x2026)},
        {"bad json is no sentence", 400, "{not json", QStringLiteral("Réponse inattendue du serveur (erreur 400).")},
        // A plain-text error speaks only in the backend's French; a proxy's
        // or a server's English gives way to the status's sentence.
        {"proxy Bad Gateway", 502, "Bad Gateway", QStringLiteral("Le serveur a rencontré une erreur (502). Réessayez plus tard.")},
        {"server English", 500, "Internal Server Error\n", QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard.")},
        {"unavailable", 503, "Service Unavailable", QStringLiteral("Le serveur a rencontré une erreur (503). Réessayez plus tard.")},
        {"not found", 404, "Not Found",
         QStringLiteral("Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.")},
        {"too many", 429, "Too Many Requests", QStringLiteral("Trop de requêtes : réessayez dans un instant.")},
        {"English sentence", 422, "The given data was invalid.", QStringLiteral("Réponse inattendue du serveur (erreur 422).")},
        {"digits only", 500, "500", QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard.")},
        {"control bytes", 400, "Stock\x07 épuisé", QStringLiteral("Réponse inattendue du serveur (erreur 400).")},
        {"French with accents", 409, "Cette facture est déjà payée.", QStringLiteral("Cette facture est déjà payée.")},
        {"French words alone", 502, "  Passerelle en panne ", QStringLiteral("Passerelle en panne")},
        {"French elision", 422, "Quantite d'article trop grande", QStringLiteral("Quantite d'article trop grande")},
        {"typographic apostrophe", 400, "Aujourd’hui fermé", QStringLiteral("Aujourd’hui fermé")},
        {"French in capitals", 503, "MAINTENANCE EN COURS", QStringLiteral("MAINTENANCE EN COURS")},
        // A success read as a message is data, not an error shown.
        {"plain success", 200, "OK", QStringLiteral("OK")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainErrorMessage(c.status, c.body), c.expected) << c.name;
}
