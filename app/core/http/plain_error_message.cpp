#include "core/http/plain_error_message.h"

#include "core/utils/json.h"

bool looksLikeHtml(const QString& trimmedText)
{
    return trimmedText.startsWith(QLatin1Char('<')) || trimmedText.contains(QStringLiteral("<html"), Qt::CaseInsensitive);
}

QString plainErrorMessage(int status, const QByteArray& body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    // JSON without a message is data ({"message": null}, a list...), not a sentence.
    bool json = false;
    if (const auto decoded = json::tryParse(text.toUtf8())) {
        json = true;
        const QString message = json::text(*decoded, "message").trimmed();
        if (!message.isEmpty())
            return message;
    }
    if (!text.isEmpty() && !json && !looksLikeHtml(text))
        return text.size() <= 240 ? text : text.left(240) + QChar(0x2026);
    switch (status) {
    case 401:
        return QStringLiteral("Session expirée : reconnectez-vous.");
    case 403:
        return QStringLiteral("Accès refusé.");
    case 404:
        return QStringLiteral("Service introuvable (erreur 404). L’adresse du serveur configurée dans l’application est peut-être obsolète.");
    case 413:
        return QStringLiteral("Fichier ou contenu trop volumineux.");
    case 429:
        return QStringLiteral("Trop de requêtes : réessayez dans un instant.");
    default:
        if (status < 500)
            return QStringLiteral("Réponse inattendue du serveur (erreur %1).").arg(status);
        return QStringLiteral("Le serveur a rencontré une erreur (%1). Réessayez plus tard.").arg(status);
    }
}
