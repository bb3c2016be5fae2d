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
    const QString long240 = QString(240, QLatin1Char('a'));
    const QString long241 = QString(241, QLatin1Char('b'));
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
        {"bad json kept as text", 400, "{not json", QStringLiteral("{not json")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainErrorMessage(c.status, c.body), c.expected) << c.name;
}
