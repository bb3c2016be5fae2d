/*
 * Pins down which sentence a user sees for a server's answer, given its status code and raw body.
 * A JSON body speaks through its message; a plain-text error body speaks only if it passes as
 * French; otherwise a fixed French sentence chosen by status takes over. The first test runs whole
 * answers through plainErrorMessage. The second runs single texts through looksLikeFrenchText, the
 * judgement that separates the backend's sentences from program output, then confirms on two full
 * answers that both functions agree.
 */
#include "core/http/plain_error_message.h"

#include <gtest/gtest.h>

// One answer of a server and the sentence it must lead to.
struct ErrorCase {
    // Shown only when the row fails, to tell which answer was meant.
    const char* name;
    // Matters when the body has nothing fit to show: the same empty body reads as an expired
    // session for 401 and as a refused access for 403. It also separates errors from successes,
    // since "OK" is kept for 200 though it is not French.
    int status;
    // Raw bytes as received, so accents are in UTF-8 and blanks or line ends around the text are
    // still there.
    QByteArray body;
    // The complete text, compared exactly. Fallback sentences that quote the status must carry the
    // row's own number.
    QString expected;
};

// The rows walk through the possible bodies: JSON with and without a usable message, HTML, blanks,
// lengths around the limit, then plain text in English and in French. A blank or null message
// counts as no message, so the status speaks for it.
TEST(PlainErrorMessage, TableOfAnswers)
{
    // The backend's own French sentences, 240 and 241 characters long.
    const QString long240 = QStringLiteral("Le stock est insuffisant. ").repeated(10).left(239) + QLatin1Char('.');
    // 16 full repetitions of 15 characters make 240, and the added point makes 241, one past the
    // limit. Each "é" takes two bytes in UTF-8, so the body is 257 bytes long: a limit counted in
    // bytes would cut it at another place than the expected 240 characters.
    const QString long241 = QStringLiteral("Période close. ").repeated(17).left(240) + QLatin1Char('.');
    // The cut text keeps its first 240 characters and gains an ellipsis (U+2026), so what is shown
    // is 241 characters long. A text of exactly 240 must come out whole, without an ellipsis.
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
    // The check is not fatal, so one run lists every row that differs.
    for (const auto& c : cases)
        EXPECT_EQ(plainErrorMessage(c.status, c.body), c.expected) << c.name;
}

// The backend's plain French shows even without an accent or a common word;
// a program's text (English, a trace, a query, data) never does.
TEST(LooksLikeFrenchText, PlainSentencesShowAndProgramTextDoesNot)
{
    // Several of these have neither an accent nor an article, such as "Client inconnu" or "Token
    // invalide", so a test on accents alone would hide them. "Exception : le magasin ferme le
    // lundi." shows that the word "Exception" by itself must not condemn a sentence.
    const char* const french[] = {
        "Colonne nom manquante.",
        "Fichier CSV vide",
        "Client inconnu",
        "Import impossible : format non reconnu",
        "Token invalide",
        "Lecture de la carte eID impossible",
        "Stock insuffisant pour l'article 12",
        "Commande 2024-0012 introuvable",
        "Période close.",
        "MAINTENANCE EN COURS",
        "Quantite d'article trop grande",
        "Exception : le magasin ferme le lundi.",
    };
    // Decoded from UTF-8 first, so that "é" is judged as one letter and not as two unknown bytes.
    for (const char* text : french)
        EXPECT_TRUE(looksLikeFrenchText(QString::fromUtf8(text))) << text;
    const char* const program[] = {
        "Internal Server Error",
        "Bad Gateway",
        "Service Unavailable",
        "Not Found",
        "Too Many Requests",
        "Gateway Timeout",
        "The given data was invalid.",
        "Something went wrong, please try again later",
        "NullPointerException",
        "java.lang.NullPointerException\n\tat com.tiskrel.api.Orders.store(Orders.java:42)",
        "Error: connect ECONNREFUSED 127.0.0.1:5432",
        "Traceback (most recent call last):\n  File \"app.py\", line 3, in run\nKeyError: 'nom'",
        "PHP Fatal error:  Uncaught TypeError in /var/www/index.php on line 12",
        "Erreur dans index.php on line 12",
        "IOException",
        "SELECT nom FROM clients WHERE id = 4",
        "insert into ventes values (1, 2)",
        "SQLSTATE[23000]: Integrity constraint violation: 1062 Duplicate entry 'a' for key 'email'",
        "{\"erreur\": \"nom\"}",
        "[\"Erreur de stock\"]",
        "<p>Erreur de stock</p>",
        "Stock\x07 épuisé",
        "Conflict: reminder locked by another user",
        "missing_clock_out",
        "boom",
        "500",
        "",
    };
    // A text wrongly accepted here would reach the user's screen as it stands, in place of the
    // sentence for its status.
    for (const char* text : program)
        EXPECT_FALSE(looksLikeFrenchText(QString::fromUtf8(text))) << text;
    // Where a plain sentence of the backend reaches the screen.
    EXPECT_EQ(plainErrorMessage(422, "Colonne nom manquante."), QStringLiteral("Colonne nom manquante."));
    // The refused text leaves no trace in the result: only the status decides the sentence, as it
    // would for an empty body.
    EXPECT_EQ(plainErrorMessage(500, "NullPointerException"), QStringLiteral("Le serveur a rencontré une erreur (500). Réessayez plus tard."));
}
